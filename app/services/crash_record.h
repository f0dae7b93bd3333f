// The record of a crash of this process, left for the next start to report: a fatal signal
// (SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL) or std::terminate (an exception nothing caught),
// with the stack of the thread that crashed.
//
// Contract:
// - arm(path) installs the handlers; from then until disarm() a crash writes one small record
//   to `path` (owner-only, 0600, through a temporary file and a rename, so a record is whole or
//   absent) and the process then dies as it would have without the handlers: the signal is
//   raised again with its default action, and terminate goes on to the handler it replaced.
//   Only the first crash of a process is recorded. arm() again only moves the record's place.
// - The stack is the crashed thread's return addresses, innermost first (at most kMaxFrames),
//   each as a module and an offset into it; every module named carries its build id, where it
//   was loaded and its size. A module is named by its file name alone, never by its folder, so
//   no path of the user's is recorded; nothing of the memory, no register and no text beyond
//   the signal or the exception is.
// - The signal handler does nothing that is unsafe in a signal handler: the paths are built when
//   arming; the modules are listed when arming and again by refreshModules() (which whoever
//   loads a module later calls); the stack is walked with the unwinder, made ready when arming;
//   the record is built in fixed buffers and written with open, write, close and rename alone.
//   The record is written once without the stack before the walk, so a stack too damaged to
//   walk still leaves the signal's record.
// - disarm() puts back the handlers that were there before; a crash then leaves nothing.
// - take(path) reads the record at `path` and removes the file in every case (also when it
//   cannot be read), so a record is handed out at most once. Records without a stack (an
//   earlier version's) are read as before.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <cstdint>
#include <optional>

namespace app {

struct CrashRecord {
    enum class Kind { Signal, Terminate };
    // A module of the crashed process that a frame lies in.
    struct Module {
        QString name;          // the file name, without its folder ("libQt6Core.so.6")
        QByteArray buildId;    // the GNU build id's bytes; empty when the module has none
        uint64_t address = 0;  // where its lowest segment was loaded
        uint64_t size = 0;     // from there to the end of its highest segment
    };
    struct Frame {
        int module = -1;      // index into modules; -1: in no known module
        uint64_t offset = 0;  // from the module's address; the address itself without one
    };

    Kind kind = Kind::Signal;
    int64_t timeMs = 0;  // when it happened, milliseconds since the epoch
    int signal = 0;      // the signal's number, for Kind::Signal
    QString type;        // "SIGSEGV", or the type of the exception terminate was called with
    QString value;       // "fatal signal SIGSEGV", or the exception's what()
    QList<Module> modules;
    QList<Frame> frames;  // innermost first: the crashing instruction, then its callers
};

class CrashRecorder {
public:
    // Longest type and value kept in a record, in bytes.
    static constexpr size_t kMaxTypeBytes = 256;
    static constexpr size_t kMaxValueBytes = 2048;
    static constexpr size_t kMaxFrames = 64;

    // The record's place in the program's data folder ("" without a data folder).
    static QString defaultPath();

    static void arm(const QString& path);
    static void disarm();
    static bool armed();

    // Lists the loaded modules again, for the stacks of crashes from now on: called after a
    // module has been loaded (it is not safe to list them inside the signal handler).
    static void refreshModules();

    static std::optional<CrashRecord> take(const QString& path);
};

}  // namespace app
