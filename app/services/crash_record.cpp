#include "services/crash_record.h"

#include <cxxabi.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QFile>
#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <string>
#include <typeinfo>

#include "services/sqlite_preference_store.h"

namespace app {

namespace {

constexpr const char* kMagic = "brantholm crash record 1\n";
constexpr std::array<int, 5> kFatalSignals = {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL};

// Built when arming, read by the handlers.
struct Armed {
    std::atomic<bool> on{false};
    std::atomic<bool> written{false};
    char path[4096] = {};
    char temporary[4096] = {};
    bool installed = false;
    std::array<struct sigaction, kFatalSignals.size()> previous{};
    std::terminate_handler previousTerminate = nullptr;
};

Armed& State() {
    static Armed state;
    return state;
}

static_assert(std::atomic<bool>::is_always_lock_free, "read inside a signal handler");

// A fixed buffer that text is appended to, cut at its end: nothing here allocates.
class RecordText {
public:
    void add(const char* text) { add(text, std::strlen(text)); }
    void add(const char* text, size_t length) {
        const size_t room = sizeof(buffer_) - size_;
        const size_t n = length < room ? length : room;
        std::memcpy(buffer_ + size_, text, n);
        size_ += n;
    }
    void addNumber(int64_t number) {
        char digits[24];
        size_t n = 0;
        const bool negative = number < 0;
        uint64_t rest =
            negative ? 0 - static_cast<uint64_t>(number) : static_cast<uint64_t>(number);
        do {
            digits[n++] = static_cast<char>('0' + rest % 10);
            rest /= 10;
        } while (rest != 0);
        if (negative) {
            add("-", 1);
        }
        while (n > 0) {
            add(&digits[--n], 1);
        }
    }
    // A line's text: a line end inside it would end the line early.
    void addLine(const char* text, size_t limit) {
        size_t length = 0;
        while (length < limit && text[length] != '\0' && text[length] != '\n') {
            ++length;
        }
        add(text, length);
        add("\n", 1);
    }
    const char* data() const { return buffer_; }
    size_t size() const { return size_; }

private:
    char buffer_[CrashRecorder::kMaxTypeBytes + CrashRecorder::kMaxValueBytes + 256];
    size_t size_ = 0;
};

const char* SignalName(int signal) {
    switch (signal) {
        case SIGSEGV:
            return "SIGSEGV";
        case SIGABRT:
            return "SIGABRT";
        case SIGBUS:
            return "SIGBUS";
        case SIGFPE:
            return "SIGFPE";
        case SIGILL:
            return "SIGILL";
        default:
            return "SIGNAL";
    }
}

int64_t NowMs() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// Only calls that are safe in a signal handler. The first crash of the process wins.
void WriteRecord(const char* kind, int signal, const char* type, const char* value) {
    Armed& state = State();
    if (!state.on.load() || state.written.exchange(true)) {
        return;
    }
    RecordText text;
    text.add(kMagic);
    text.add("time ");
    text.addNumber(NowMs());
    text.add("\nkind ");
    text.addLine(kind, 32);
    if (signal != 0) {
        text.add("signal ");
        text.addNumber(signal);
        text.add("\n");
    }
    text.add("type ");
    text.addLine(type, CrashRecorder::kMaxTypeBytes);
    text.add("value\n");
    text.add(value, strnlen(value, CrashRecorder::kMaxValueBytes));
    const int fd =
        open(state.temporary, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        return;
    }
    const char* at = text.data();
    size_t left = text.size();
    bool whole = true;
    while (left > 0) {
        const ssize_t n = write(fd, at, left);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            whole = false;
            break;
        }
        at += n;
        left -= static_cast<size_t>(n);
    }
    close(fd);
    if (whole) {
        rename(state.temporary, state.path);
    } else {
        unlink(state.temporary);
    }
}

void OnFatalSignal(int signal, siginfo_t*, void*) {
    const int savedErrno = errno;
    char value[64] = "fatal signal ";
    std::strncat(value, SignalName(signal), sizeof(value) - std::strlen(value) - 1);
    WriteRecord("signal", signal, SignalName(signal), value);
    errno = savedErrno;
    // The action is back to the default (SA_RESETHAND): a signal sent from outside ends the
    // process here, and a fault ends it again when the instruction runs once more.
    raise(signal);
}

void OnTerminate() {
    std::string type = "std::terminate";
    std::string value = "terminate called without an active exception";
    if (const std::type_info* thrown = abi::__cxa_current_exception_type()) {
        int status = 0;
        char* readable = abi::__cxa_demangle(thrown->name(), nullptr, nullptr, &status);
        type = status == 0 && readable ? readable : thrown->name();
        std::free(readable);
        value.clear();
        try {
            std::rethrow_exception(std::current_exception());
        } catch (const std::exception& error) {
            value = error.what();
        } catch (...) {
        }
    }
    WriteRecord("terminate", 0, type.c_str(), value.c_str());
    const std::terminate_handler previous = State().previousTerminate;
    if (previous && previous != &OnTerminate) {
        previous();
    }
    std::abort();
}

void CopyPath(char (&target)[4096], const QByteArray& path) {
    const size_t n = std::min(static_cast<size_t>(path.size()), sizeof(target) - 1);
    std::memcpy(target, path.constData(), n);
    target[n] = '\0';
}

// A stack of its own for the handlers, so a stack overflow can still be recorded.
void EnsureSignalStack() {
    static std::array<char, 64 * 1024> stack;
    stack_t current{};
    if (sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE) == 0) {
        return;
    }
    stack_t own{};
    own.ss_sp = stack.data();
    own.ss_size = stack.size();
    sigaltstack(&own, nullptr);
}

std::optional<QString> ValueAfter(const QByteArray& line, const char* key) {
    const QByteArray prefix = QByteArray(key) + ' ';
    if (!line.startsWith(prefix)) {
        return std::nullopt;
    }
    return QString::fromUtf8(line.mid(prefix.size()));
}

}  // namespace

QString CrashRecorder::defaultPath() {
    const QString dataHome = SqlitePreferenceStore::dataHome();
    if (dataHome.isEmpty()) {
        return {};
    }
    return dataHome + QStringLiteral("/Brantholm/crash-record");
}

void CrashRecorder::arm(const QString& path) {
    if (path.isEmpty()) {
        disarm();
        return;
    }
    Armed& state = State();
    const QByteArray encoded = QFile::encodeName(path);
    // Off while the paths change: a crash meanwhile records nothing rather than half a path.
    state.on.store(false);
    CopyPath(state.path, encoded);
    CopyPath(state.temporary, encoded + ".partial");
    if (!state.installed) {
        EnsureSignalStack();
        struct sigaction action {};
        action.sa_sigaction = &OnFatalSignal;
        action.sa_flags = SA_SIGINFO | SA_RESETHAND | SA_NODEFER | SA_ONSTACK;
        sigemptyset(&action.sa_mask);
        for (size_t i = 0; i < kFatalSignals.size(); ++i) {
            sigaction(kFatalSignals[i], &action, &state.previous[i]);
        }
        state.previousTerminate = std::set_terminate(&OnTerminate);
        state.installed = true;
    }
    state.on.store(true);
}

void CrashRecorder::disarm() {
    Armed& state = State();
    state.on.store(false);
    if (!state.installed) {
        return;
    }
    for (size_t i = 0; i < kFatalSignals.size(); ++i) {
        sigaction(kFatalSignals[i], &state.previous[i], nullptr);
    }
    std::set_terminate(state.previousTerminate);
    state.previousTerminate = nullptr;
    state.installed = false;
}

bool CrashRecorder::armed() {
    return State().on.load();
}

std::optional<CrashRecord> CrashRecorder::take(const QString& path) {
    if (path.isEmpty()) {
        return std::nullopt;
    }
    QFile file(path);
    if (!file.exists()) {
        return std::nullopt;
    }
    QByteArray text;
    if (file.open(QIODevice::ReadOnly)) {
        text = file.read(kMaxTypeBytes + kMaxValueBytes + 256);
        file.close();
    }
    QFile::remove(path);
    if (!text.startsWith(kMagic)) {
        return std::nullopt;
    }
    const qsizetype valueAt = text.indexOf("\nvalue\n");
    if (valueAt < 0) {
        return std::nullopt;
    }
    CrashRecord record;
    record.value = QString::fromUtf8(text.mid(valueAt + 7));
    const QList<QByteArray> lines =
        text.mid(qsizetype(std::strlen(kMagic)), valueAt - qsizetype(std::strlen(kMagic)))
            .split('\n');
    bool timed = false;
    bool typed = false;
    bool kinded = false;
    for (const QByteArray& line : lines) {
        if (const auto time = ValueAfter(line, "time")) {
            record.timeMs = time->toLongLong(&timed);
        } else if (const auto kind = ValueAfter(line, "kind")) {
            kinded = *kind == QLatin1String("signal") || *kind == QLatin1String("terminate");
            record.kind = *kind == QLatin1String("signal") ? CrashRecord::Kind::Signal
                                                           : CrashRecord::Kind::Terminate;
        } else if (const auto signal = ValueAfter(line, "signal")) {
            record.signal = signal->toInt();
        } else if (const auto type = ValueAfter(line, "type")) {
            record.type = *type;
            typed = !type->isEmpty();
        } else {
            return std::nullopt;
        }
    }
    if (!timed || !typed || !kinded) {
        return std::nullopt;
    }
    return record;
}

}  // namespace app
