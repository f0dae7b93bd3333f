// The record of a crash of this process, left for the next start to report: a fatal signal
// (SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL) or std::terminate (an exception nothing caught).
//
// Contract:
// - arm(path) installs the handlers; from then until disarm() a crash writes one small record
//   to `path` (owner-only, 0600, through a temporary file and a rename, so a record is whole or
//   absent) and the process then dies as it would have without the handlers: the signal is
//   raised again with its default action, and terminate goes on to the handler it replaced.
//   Only the first crash of a process is recorded. arm() again only moves the record's place.
// - The signal handler does nothing that is unsafe in a signal handler: the paths are built when
//   arming, the record in a buffer on the stack, and it is written with open, write, close and
//   rename alone.
// - disarm() puts back the handlers that were there before; a crash then leaves nothing.
// - take(path) reads the record at `path` and removes the file in every case (also when it
//   cannot be read), so a record is handed out at most once.
#pragma once

#include <QString>
#include <cstdint>
#include <optional>

namespace app {

struct CrashRecord {
    enum class Kind { Signal, Terminate };
    Kind kind = Kind::Signal;
    int64_t timeMs = 0;  // when it happened, milliseconds since the epoch
    int signal = 0;      // the signal's number, for Kind::Signal
    QString type;        // "SIGSEGV", or the type of the exception terminate was called with
    QString value;       // "fatal signal SIGSEGV", or the exception's what()
};

class CrashRecorder {
public:
    // Longest type and value kept in a record, in bytes.
    static constexpr size_t kMaxTypeBytes = 256;
    static constexpr size_t kMaxValueBytes = 2048;

    // The record's place in the program's data folder ("" without a data folder).
    static QString defaultPath();

    static void arm(const QString& path);
    static void disarm();
    static bool armed();

    static std::optional<CrashRecord> take(const QString& path);
};

}  // namespace app
