#include "services/crash_record.h"

#include <cxxabi.h>
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <signal.h>
#include <ucontext.h>
#include <unistd.h>
#include <unwind.h>

#include <QFile>
#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <mutex>
#include <string>
#include <typeinfo>

#include "services/sqlite_preference_store.h"

namespace app {

namespace {

constexpr const char* kMagic = "brantholm crash record 1\n";
constexpr std::array<int, 5> kFatalSignals = {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL};

// Room for the stack's lines: a frame line is at most 30 bytes, a module line about 250.
constexpr size_t kMaxStackBytes = CrashRecorder::kMaxFrames * (30 + 250);
constexpr size_t kMaxRecordBytes =
    CrashRecorder::kMaxTypeBytes + CrashRecorder::kMaxValueBytes + 256 + kMaxStackBytes;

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
static_assert(std::atomic<int>::is_always_lock_free, "read inside a signal handler");

// The loaded modules, listed outside the handler. Two tables: a refresh fills the one not in
// use and then makes it current, so a crash meanwhile reads a whole table. (A crash would read
// a table being filled only if two refreshes ran while its handler walked, which takes
// microseconds.)
constexpr size_t kMaxModules = 512;
constexpr size_t kMaxBuildIdBytes = 32;
constexpr size_t kMaxNameBytes = 128;

struct ModuleEntry {
    uintptr_t start = 0;
    uintptr_t end = 0;
    uint8_t buildId[kMaxBuildIdBytes] = {};
    size_t buildIdSize = 0;
    char name[kMaxNameBytes] = {};
};

struct ModuleTable {
    size_t count = 0;
    std::array<ModuleEntry, kMaxModules> entries;
};

struct Modules {
    std::array<ModuleTable, 2> tables;
    std::atomic<int> current{-1};  // -1: not listed yet
    std::mutex refreshing;
    char programName[kMaxNameBytes] = {};
};

Modules& LoadedModules() {
    static Modules modules;
    return modules;
}

// The file name of `path` ("libQt6Core.so.6" of "/usr/lib/.../libQt6Core.so.6").
void CopyFileName(char (&target)[kMaxNameBytes], const char* path) {
    const char* slash = std::strrchr(path, '/');
    const char* name = slash ? slash + 1 : path;
    const size_t n = std::min(std::strlen(name), sizeof(target) - 1);
    std::memcpy(target, name, n);
    target[n] = '\0';
}

// The GNU build id among a module's notes, read from its loaded copy.
void ReadBuildId(const dl_phdr_info* info, ModuleEntry& entry) {
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& header = info->dlpi_phdr[i];
        if (header.p_type != PT_NOTE) {
            continue;
        }
        const auto* at = reinterpret_cast<const uint8_t*>(info->dlpi_addr + header.p_vaddr);
        const uint8_t* end = at + header.p_memsz;
        const auto align4 = [](size_t n) { return (n + 3) & ~size_t(3); };
        while (at + sizeof(ElfW(Nhdr)) <= end) {
            const auto* note = reinterpret_cast<const ElfW(Nhdr)*>(at);
            const uint8_t* name = at + sizeof(ElfW(Nhdr));
            const uint8_t* desc = name + align4(note->n_namesz);
            const uint8_t* next = desc + align4(note->n_descsz);
            if (next > end) {
                break;
            }
            if (note->n_type == NT_GNU_BUILD_ID && note->n_namesz == 4 &&
                std::memcmp(name, "GNU", 4) == 0 && note->n_descsz > 0) {
                entry.buildIdSize = std::min<size_t>(note->n_descsz, kMaxBuildIdBytes);
                std::memcpy(entry.buildId, desc, entry.buildIdSize);
                return;
            }
            at = next;
        }
    }
}

int AddModule(dl_phdr_info* info, size_t, void* data) {
    auto* table = static_cast<ModuleTable*>(data);
    if (table->count >= table->entries.size()) {
        return 1;
    }
    uintptr_t start = UINTPTR_MAX;
    uintptr_t end = 0;
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& header = info->dlpi_phdr[i];
        if (header.p_type == PT_LOAD) {
            start = std::min<uintptr_t>(start, info->dlpi_addr + header.p_vaddr);
            end = std::max<uintptr_t>(end, info->dlpi_addr + header.p_vaddr + header.p_memsz);
        }
    }
    if (end <= start) {
        return 0;
    }
    ModuleEntry& entry = table->entries[table->count++];
    entry = ModuleEntry{};
    entry.start = start;
    entry.end = end;
    ReadBuildId(info, entry);
    // The program itself comes without a name.
    const char* name =
        info->dlpi_name && *info->dlpi_name ? info->dlpi_name : LoadedModules().programName;
    CopyFileName(entry.name, name);
    return 0;
}

void ListModules() {
    Modules& modules = LoadedModules();
    const std::lock_guard<std::mutex> lock(modules.refreshing);
    if (modules.programName[0] == '\0') {
        char exe[4096];
        const ssize_t n = readlink("/proc/self/exe", exe, sizeof(exe) - 1);
        exe[n > 0 ? n : 0] = '\0';
        CopyFileName(modules.programName, n > 0 ? exe : "program");
    }
    const int next = modules.current.load() == 0 ? 1 : 0;
    ModuleTable& table = modules.tables[size_t(next)];
    table.count = 0;
    dl_iterate_phdr(&AddModule, &table);
    modules.current.store(next);
}

// The table entry holding `address`, or -1.
int ModuleOf(const ModuleTable& table, uintptr_t address) {
    for (size_t i = 0; i < table.count; ++i) {
        if (address >= table.entries[i].start && address < table.entries[i].end) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

// A fixed buffer that text is appended to, cut at its end: nothing here allocates.
class RecordText {
public:
    void clear() { size_ = 0; }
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
    void addHex(uint64_t number) {
        char digits[16];
        size_t n = 0;
        do {
            digits[n++] = "0123456789abcdef"[number % 16];
            number /= 16;
        } while (number != 0);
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
    char buffer_[kMaxRecordBytes];
    size_t size_ = 0;
};

// The crashed thread's return addresses, innermost first.
struct Stack {
    std::array<uintptr_t, CrashRecorder::kMaxFrames> addresses{};
    size_t count = 0;
};

// What the handler builds; static rather than on the signal stack, since only the first crash
// of the process is recorded.
struct Scratch {
    RecordText text;
    std::array<uintptr_t, CrashRecorder::kMaxFrames + 32> walked{};
    Stack stack;
};

Scratch& Buffers() {
    static Scratch scratch;
    return scratch;
}

struct Walk {
    uintptr_t* addresses;
    size_t count;
    size_t room;
};

_Unwind_Reason_Code OnFrame(_Unwind_Context* context, void* data) {
    auto* walk = static_cast<Walk*>(data);
    int beforeInstruction = 0;
    const uintptr_t address = _Unwind_GetIPInfo(context, &beforeInstruction);
    if (address == 0 || walk->count >= walk->room) {
        return _URC_END_OF_STACK;
    }
    walk->addresses[walk->count++] = address;
    return _URC_NO_REASON;
}

// The return addresses of the stack, from this function's own frame outwards.
__attribute__((noinline)) size_t WalkStack(uintptr_t* addresses, size_t room) {
    Walk walk{addresses, 0, room};
    _Unwind_Backtrace(&OnFrame, &walk);
    return walk.count;
}

// The stack from the crashing instruction `pc` on: the walk from inside the handler passes the
// handler's own frames and the signal's frame first. When the walk does not reach `pc` (it
// could not step through the signal frame), only `pc` is known.
void StackFromSignal(uintptr_t pc, Stack& stack) {
    Scratch& scratch = Buffers();
    const size_t walked = WalkStack(scratch.walked.data(), scratch.walked.size());
    size_t first = walked;
    for (size_t i = 0; i < walked; ++i) {
        if (scratch.walked[i] == pc) {
            first = i;
            break;
        }
    }
    stack.count = 0;
    if (first == walked) {
        if (pc != 0) {
            stack.addresses[stack.count++] = pc;
        }
        return;
    }
    for (size_t i = first; i < walked && stack.count < stack.addresses.size(); ++i) {
        stack.addresses[stack.count++] = scratch.walked[i];
    }
}

// The stack's lines of the record: the modules it passes through, then its frames.
void AddStack(RecordText& text, const Stack& stack) {
    const int current = LoadedModules().current.load();
    if (current < 0 || stack.count == 0) {
        return;
    }
    const ModuleTable& table = LoadedModules().tables[size_t(current)];
    std::array<int, CrashRecorder::kMaxFrames> named{};  // table entries, in record order
    std::array<int, CrashRecorder::kMaxFrames> frameModule{};
    size_t namedCount = 0;
    for (size_t i = 0; i < stack.count; ++i) {
        // A return address may be the first byte after its module's code: the call before it
        // is what lies in the module.
        const int entry = ModuleOf(table, stack.addresses[i] - (i > 0 ? 1 : 0));
        frameModule[i] = -1;
        if (entry < 0) {
            continue;
        }
        size_t index = 0;
        while (index < namedCount && named[index] != entry) {
            ++index;
        }
        if (index == namedCount) {
            named[namedCount++] = entry;
        }
        frameModule[i] = static_cast<int>(index);
    }
    for (size_t index = 0; index < namedCount; ++index) {
        const ModuleEntry& module = table.entries[size_t(named[index])];
        text.add("module ");
        text.addNumber(static_cast<int64_t>(index));
        text.add(" ");
        text.addHex(module.start);
        text.add(" ");
        text.addHex(module.end - module.start);
        text.add(" ");
        if (module.buildIdSize == 0) {
            text.add("-");
        }
        for (size_t b = 0; b < module.buildIdSize; ++b) {
            text.add(&"0123456789abcdef"[module.buildId[b] >> 4], 1);
            text.add(&"0123456789abcdef"[module.buildId[b] & 15], 1);
        }
        text.add(" ");
        text.addLine(module.name, kMaxNameBytes);
    }
    for (size_t i = 0; i < stack.count; ++i) {
        text.add("frame ");
        if (frameModule[i] < 0) {
            text.add("- ");
            text.addHex(stack.addresses[i]);
        } else {
            text.addNumber(frameModule[i]);
            text.add(" ");
            text.addHex(stack.addresses[i] -
                        table.entries[size_t(named[size_t(frameModule[i])])].start);
        }
        text.add("\n");
    }
}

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

// True for the first crash of the process while armed: that one writes the record.
bool ClaimRecord() {
    Armed& state = State();
    return state.on.load() && !state.written.exchange(true);
}

// Only calls that are safe in a signal handler.
void WriteRecord(int64_t time, const char* kind, int signal, const char* type, const char* value,
                 const Stack* stack) {
    Armed& state = State();
    RecordText& text = Buffers().text;
    text.clear();
    text.add(kMagic);
    text.add("time ");
    text.addNumber(time);
    text.add("\nkind ");
    text.addLine(kind, 32);
    if (signal != 0) {
        text.add("signal ");
        text.addNumber(signal);
        text.add("\n");
    }
    text.add("type ");
    text.addLine(type, CrashRecorder::kMaxTypeBytes);
    if (stack) {
        AddStack(text, *stack);
    }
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

uintptr_t CrashingInstruction(void* context) {
    const auto* machine = static_cast<const ucontext_t*>(context);
    if (!machine) {
        return 0;
    }
#if defined(__x86_64__)
    return static_cast<uintptr_t>(machine->uc_mcontext.gregs[REG_RIP]);
#elif defined(__aarch64__)
    return static_cast<uintptr_t>(machine->uc_mcontext.pc);
#else
    return 0;
#endif
}

void OnFatalSignal(int signal, siginfo_t*, void* context) {
    const int savedErrno = errno;
    if (ClaimRecord()) {
        char value[64] = "fatal signal ";
        std::strncat(value, SignalName(signal), sizeof(value) - std::strlen(value) - 1);
        const int64_t time = NowMs();
        // First without the stack: a stack too damaged to walk faults in the walk, and the
        // signal's record is kept.
        WriteRecord(time, "signal", signal, SignalName(signal), value, nullptr);
        Stack& stack = Buffers().stack;
        StackFromSignal(CrashingInstruction(context), stack);
        WriteRecord(time, "signal", signal, SignalName(signal), value, &stack);
    }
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
    if (ClaimRecord()) {
        // Where terminate was called: for an exception that nothing caught, where it was
        // thrown, since no frame has been left yet. The walk's own frame is not part of it.
        Stack& stack = Buffers().stack;
        std::array<uintptr_t, CrashRecorder::kMaxFrames + 1> walked{};
        const size_t n = WalkStack(walked.data(), walked.size());
        stack.count = 0;
        for (size_t i = 1; i < n; ++i) {
            stack.addresses[stack.count++] = walked[i];
        }
        WriteRecord(NowMs(), "terminate", 0, type.c_str(), value.c_str(), &stack);
    }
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

std::optional<uint64_t> Hex(const QByteArray& text) {
    bool ok = false;
    const qulonglong value = text.toULongLong(&ok, 16);
    return ok ? std::optional<uint64_t>(value) : std::nullopt;
}

// "module <index> <address> <size> <build id or -> <name>", in index order.
bool ReadModule(const QByteArray& line, CrashRecord& record) {
    const QList<QByteArray> parts = line.split(' ');
    if (parts.size() < 6 || parts[1].toInt() != record.modules.size()) {
        return false;
    }
    const std::optional<uint64_t> address = Hex(parts[2]);
    const std::optional<uint64_t> size = Hex(parts[3]);
    const QByteArray buildId = parts[4] == "-" ? QByteArray() : QByteArray::fromHex(parts[4]);
    if (!address || !size || (parts[4] != "-" && buildId.isEmpty())) {
        return false;
    }
    CrashRecord::Module module;
    module.address = *address;
    module.size = *size;
    module.buildId = buildId;
    // The rest of the line: a file name may hold a blank. Never a folder.
    const QString name = QString::fromUtf8(parts.mid(5).join(' '));
    module.name = name.mid(name.lastIndexOf(QLatin1Char('/')) + 1);
    record.modules.append(module);
    return true;
}

// "frame <module index> <offset>", or "frame - <address>".
bool ReadFrame(const QByteArray& line, CrashRecord& record) {
    const QList<QByteArray> parts = line.split(' ');
    if (parts.size() != 3 || record.frames.size() >= qsizetype(CrashRecorder::kMaxFrames)) {
        return false;
    }
    CrashRecord::Frame frame;
    if (parts[1] != "-") {
        bool ok = false;
        frame.module = parts[1].toInt(&ok);
        if (!ok || frame.module < 0 || frame.module >= record.modules.size()) {
            return false;
        }
    }
    const std::optional<uint64_t> offset = Hex(parts[2]);
    if (!offset) {
        return false;
    }
    frame.offset = *offset;
    record.frames.append(frame);
    return true;
}

}  // namespace

QString CrashRecorder::defaultPath() {
    const QString dataHome = SqlitePreferenceStore::dataHome();
    if (dataHome.isEmpty()) {
        return {};
    }
    return dataHome + QStringLiteral("/Brantholm/crash-record");
}

void CrashRecorder::refreshModules() {
    if (State().installed) {
        ListModules();
    }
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
        // Every static the handler reads is made here: making one inside a handler may lock.
        Buffers();
        ListModules();
        // The unwinder sets itself up at its first walk (tables of its own, the loader's
        // lookup); that happens here, not in a handler.
        std::array<uintptr_t, 4> warmUp{};
        WalkStack(warmUp.data(), warmUp.size());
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
        text = file.read(qint64(kMaxRecordBytes));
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
        } else if (line.startsWith("module ")) {
            if (!ReadModule(line, record)) {
                return std::nullopt;
            }
        } else if (line.startsWith("frame ")) {
            if (!ReadFrame(line, record)) {
                return std::nullopt;
            }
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
