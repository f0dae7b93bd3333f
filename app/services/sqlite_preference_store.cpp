#include "services/sqlite_preference_store.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <cerrno>
#include <cstring>

#include "engine/utf8.h"
#include "utils/log.h"

namespace app {

namespace {

// The key is the primary key. Texts live in text_value, integers and booleans (0/1) in
// int_value; the other column is NULL. The rows have rowids, so the key's index holds the keys
// alone: in a table without rowids the rows are the index, and every lookup whose search passes
// the vault's row (megabytes, on overflow pages) read all of it to compare the keys.
constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS preferences ("
    " key TEXT PRIMARY KEY NOT NULL,"
    " kind INTEGER NOT NULL,"
    " text_value TEXT,"
    " int_value INTEGER"
    ")";
// Databases made by earlier versions keep their rows without rowids; they are copied, in one
// transaction, into a table of the layout above, which then takes the old table's name.
constexpr const char* kIsWithoutRowid =
    "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'preferences'"
    " AND sql LIKE '%WITHOUT ROWID%'";
constexpr const char* kMigrate =
    "BEGIN IMMEDIATE;"
    "CREATE TABLE preferences_with_rowids ("
    " key TEXT PRIMARY KEY NOT NULL,"
    " kind INTEGER NOT NULL,"
    " text_value TEXT,"
    " int_value INTEGER);"
    "INSERT INTO preferences_with_rowids (key, kind, text_value, int_value)"
    " SELECT key, kind, text_value, int_value FROM preferences;"
    "DROP TABLE preferences;"
    "ALTER TABLE preferences_with_rowids RENAME TO preferences;"
    "COMMIT;";
constexpr const char* kSelect =
    "SELECT kind, text_value, int_value FROM preferences WHERE key = ?1";
constexpr const char* kUpsert =
    "INSERT INTO preferences (key, kind, text_value, int_value) VALUES (?1, ?2, ?3, ?4)"
    " ON CONFLICT(key) DO UPDATE SET kind = excluded.kind, text_value = excluded.text_value,"
    " int_value = excluded.int_value";
constexpr const char* kDelete = "DELETE FROM preferences WHERE key = ?1";
constexpr const char* kKeys = "SELECT key FROM preferences ORDER BY key";
constexpr const char* kJournalSizeLimit = "PRAGMA journal_size_limit=1048576";
// The page cache in KiB. Every read of the vault reads its whole value anew, so caching its
// pages saves nothing, and the default cache (2 MiB) would hold a large vault's pages on the
// heap for as long as the program runs; the small rows of the other preferences fit many times.
constexpr const char* kCacheSize = "PRAGMA cache_size=-256";

// Another process holding the write lock (a second window, a sync run) is waited for this long
// before a write gives up.
constexpr int kBusyTimeoutMs = 5000;

using Kind = PreferenceStore::Kind;

[[noreturn]] void fail(const QString& message) {
    throw PreferenceStoreError(message.toStdString());
}

QString kindName(Kind kind) {
    switch (kind) {
        case Kind::kText:
            return QStringLiteral("text");
        case Kind::kInteger:
            return QStringLiteral("integer");
        case Kind::kBoolean:
            return QStringLiteral("boolean");
    }
    return QStringLiteral("unknown");
}

QString systemError(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

// Creates the missing folders of `dir`, each private to the user: the database holds the
// vault, so nobody else should even list its folder.
void makePrivateFolder(const QString& dir) {
    const QByteArray encoded = QFile::encodeName(dir);
    struct stat st {};
    if (::stat(encoded.constData(), &st) == 0) {
        if (!S_ISDIR(st.st_mode)) {
            fail(QStringLiteral("preference store: %1 is not a folder").arg(dir));
        }
        return;
    }
    const QString parent = QFileInfo(dir).path();
    if (parent != dir) {
        makePrivateFolder(parent);
    }
    if (::mkdir(encoded.constData(), 0700) != 0 && errno != EEXIST) {
        fail(QStringLiteral("preference store: cannot create the folder %1: %2")
                 .arg(dir, systemError(errno)));
    }
    // The umask may have taken bits away, never added any; put back exactly 0700.
    ::chmod(encoded.constData(), 0700);
}

// Creates the file before SQLite does, so it never exists with the umask's looser mode. A file
// already there is only looked at: it must be a regular file, reached without a symbolic link
// (a link would hand the database, and the mode a new file gets, to whatever it points at, as
// root /dev/null), and its mode is left as it is, since the program did not make it. SQLite
// gives its -wal and -shm files the database's mode.
void makePrivateFile(const QString& path) {
    const QByteArray encoded = QFile::encodeName(path);
    int fd = ::open(encoded.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
        // Made here: the umask may have taken bits away; put back exactly 0600.
        const int chmodResult = ::fchmod(fd, 0600);
        const int chmodError = errno;
        ::close(fd);
        if (chmodResult != 0) {
            fail(QStringLiteral("preference store: cannot make %1 private: %2")
                     .arg(path, systemError(chmodError)));
        }
        return;
    }
    if (errno != EEXIST) {
        fail(QStringLiteral("preference store: cannot open %1: %2").arg(path, systemError(errno)));
    }
    // What stands there, without opening it for reading or writing: opening a device or a pipe
    // may already do something.
    fd = ::open(encoded.constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        fail(QStringLiteral("preference store: cannot open %1: %2").arg(path, systemError(errno)));
    }
    struct stat st {};
    const int statResult = ::fstat(fd, &st);
    const int statError = errno;
    ::close(fd);
    if (statResult != 0) {
        fail(QStringLiteral("preference store: cannot read %1: %2")
                 .arg(path, systemError(statError)));
    }
    if (S_ISLNK(st.st_mode)) {
        fail(QStringLiteral("preference store: %1 is a symbolic link, not the database itself")
                 .arg(path));
    }
    if (!S_ISREG(st.st_mode)) {
        fail(QStringLiteral("preference store: %1 is not a regular file").arg(path));
    }
}

// Returns a statement to its unused state on every path, so no read transaction outlives the
// call (it would pin an old snapshot and hold back checkpoints) and no bound buffer dangles.
class StatementUse {
public:
    explicit StatementUse(sqlite3_stmt* statement) : statement_(statement) {}
    ~StatementUse() {
        sqlite3_reset(statement_);
        sqlite3_clear_bindings(statement_);
    }
    StatementUse(const StatementUse&) = delete;
    StatementUse& operator=(const StatementUse&) = delete;

private:
    sqlite3_stmt* statement_;
};

struct Row {
    Kind kind;
    QString text;
    qint64 number = 0;
};

// What reads a text wants of it: the toolkit's string, or the stored UTF-8 bytes.
enum class TextForm { kString, kUtf8 };

}  // namespace

struct SqlitePreferenceStore::Impl {
    QString path;
    sqlite3* db = nullptr;
    sqlite3_stmt* select = nullptr;
    sqlite3_stmt* upsert = nullptr;
    sqlite3_stmt* erase = nullptr;
    sqlite3_stmt* listKeys = nullptr;

    ~Impl() { close(); }

    // The last connection to close runs a final checkpoint and removes the log files.
    void close() {
        for (sqlite3_stmt** statement : {&select, &upsert, &erase, &listKeys}) {
            sqlite3_finalize(*statement);
            *statement = nullptr;
        }
        sqlite3_close_v2(db);
        db = nullptr;
    }

    void open();

    // Every operation after close() opens the database again.
    Impl& use() {
        if (!db) {
            open();
        }
        return *this;
    }

    [[noreturn]] void failSqlite(const QString& what) const {
        fail(QStringLiteral("preference store: %1 (%2): %3")
                 .arg(what, path, QString::fromUtf8(sqlite3_errmsg(db))));
    }

    void exec(const char* sql, const QString& what) {
        if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) {
            failSqlite(what);
        }
    }

    // A copy that cannot be made (the disk full, another process writing for longer than the
    // wait) changes nothing: the old table serves as before, only slower, and the next start
    // tries again.
    void migrateToRowids() {
        sqlite3_stmt* check = nullptr;
        bool old = false;
        if (sqlite3_prepare_v2(db, kIsWithoutRowid, -1, &check, nullptr) == SQLITE_OK) {
            old = sqlite3_step(check) == SQLITE_ROW;
        }
        sqlite3_finalize(check);
        if (!old) {
            return;
        }
        if (sqlite3_exec(db, kMigrate, nullptr, nullptr, nullptr) != SQLITE_OK) {
            const QString message = QString::fromUtf8(sqlite3_errmsg(db));
            sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
            logLine(QStringLiteral("[SqlitePreferenceStore] the table keeps its old layout: ") +
                    message);
        }
    }

    sqlite3_stmt* prepare(const char* sql) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &statement, nullptr) !=
            SQLITE_OK) {
            failSqlite(QStringLiteral("cannot prepare a statement"));
        }
        return statement;
    }

    // Texts are bound with their byte length: a NUL inside a value is data, not its end. The
    // bytes must outlive the step, which every caller's local QByteArray does.
    void bindText(sqlite3_stmt* statement, int index, const QByteArray& utf8) {
        // A null pointer would bind SQL NULL; the empty text is a value and must stay one.
        const char* data = utf8.isEmpty() ? "" : utf8.constData();
        if (sqlite3_bind_text64(statement, index, data, static_cast<sqlite3_uint64>(utf8.size()),
                                SQLITE_STATIC, SQLITE_UTF8) != SQLITE_OK) {
            failSqlite(QStringLiteral("cannot bind a value"));
        }
    }

    void bindInt(sqlite3_stmt* statement, int index, qint64 value) {
        if (sqlite3_bind_int64(statement, index, value) != SQLITE_OK) {
            failSqlite(QStringLiteral("cannot bind a value"));
        }
    }

    static QString columnText(sqlite3_stmt* statement, int column) {
        // sqlite3_column_text first, then the byte count of that very conversion.
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
        const int bytes = sqlite3_column_bytes(statement, column);
        return QString::fromUtf8(text, bytes);
    }

    // The stored bytes as getString's text would give them back: bytes that are not UTF-8 (a
    // hand edit, another program) become the same replacement characters.
    static std::string columnUtf8(sqlite3_stmt* statement, int column) {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
        const int bytes = sqlite3_column_bytes(statement, column);
        if (!engine::IsValidUtf8(std::string_view(text, static_cast<size_t>(bytes)))) {
            return QString::fromUtf8(text, bytes).toStdString();
        }
        return std::string(text, static_cast<size_t>(bytes));
    }

    // The file is outside input: another version or a hand edit may have left a row this
    // version cannot read, which is reported rather than guessed at.
    [[noreturn]] void failDamaged(const QString& key, const QString& why) const {
        fail(QStringLiteral("preference store: the value of \"%1\" in %2 is damaged: %3")
                 .arg(key, path, why));
    }

    // With TextForm::kUtf8 a text row's bytes go to `utf8` and `text` stays empty.
    std::optional<Row> read(const QString& key, TextForm form = TextForm::kString,
                            std::string* utf8 = nullptr) {
        const QByteArray keyUtf8 = key.toUtf8();
        StatementUse use(select);
        bindText(select, 1, keyUtf8);
        const int stepped = sqlite3_step(select);
        if (stepped == SQLITE_DONE) {
            return std::nullopt;
        }
        if (stepped != SQLITE_ROW) {
            failSqlite(QStringLiteral("cannot read \"%1\"").arg(key));
        }
        const qint64 kind = sqlite3_column_int64(select, 0);
        Row row{Kind::kText, {}, 0};
        switch (kind) {
            case static_cast<int>(Kind::kText):
                if (sqlite3_column_type(select, 1) != SQLITE_TEXT) {
                    failDamaged(key, QStringLiteral("a text without a text"));
                }
                row.kind = Kind::kText;
                if (form == TextForm::kUtf8) {
                    *utf8 = columnUtf8(select, 1);
                } else {
                    row.text = columnText(select, 1);
                }
                break;
            case static_cast<int>(Kind::kInteger):
            case static_cast<int>(Kind::kBoolean):
                if (sqlite3_column_type(select, 2) != SQLITE_INTEGER) {
                    failDamaged(key, QStringLiteral("a number without a number"));
                }
                row.kind = static_cast<Kind>(kind);
                row.number = sqlite3_column_int64(select, 2);
                if (row.kind == Kind::kBoolean && row.number != 0 && row.number != 1) {
                    failDamaged(key, QStringLiteral("a boolean of %1").arg(row.number));
                }
                break;
            default:
                failDamaged(key, QStringLiteral("unknown kind %1").arg(kind));
        }
        return row;
    }

    std::optional<Row> readAs(const QString& key, Kind wanted, TextForm form = TextForm::kString,
                              std::string* utf8 = nullptr) {
        std::optional<Row> row = read(key, form, utf8);
        if (row && row->kind != wanted) {
            fail(QStringLiteral("preference \"%1\" holds kind %2, but kind %3 was asked for")
                     .arg(key, kindName(row->kind), kindName(wanted)));
        }
        return row;
    }

    // One statement in autocommit: the row with its new kind and value is one transaction,
    // synced to disk before step returns.
    void write(const QString& key, Kind kind, const QByteArray* text, qint64 number) {
        const QByteArray keyUtf8 = key.toUtf8();
        StatementUse use(upsert);
        bindText(upsert, 1, keyUtf8);
        bindInt(upsert, 2, static_cast<qint64>(kind));
        if (text) {
            bindText(upsert, 3, *text);
        } else {
            bindInt(upsert, 4, number);
        }
        if (sqlite3_step(upsert) != SQLITE_DONE) {
            failSqlite(QStringLiteral("cannot write \"%1\"").arg(key));
        }
    }
};

void SqlitePreferenceStore::Impl::open() {
    makePrivateFolder(QFileInfo(path).path());
    makePrivateFile(path);

    const QByteArray encoded = QFile::encodeName(path);
    // No link in the name's place either when SQLite opens it (one put there since the check).
    if (sqlite3_open_v2(encoded.constData(), &db,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOFOLLOW,
                        nullptr) != SQLITE_OK) {
        if (!db) {
            fail(QStringLiteral("preference store: cannot open %1: out of memory").arg(path));
        }
        const QString message = QString::fromUtf8(sqlite3_errmsg(db));
        close();
        fail(QStringLiteral("preference store: cannot open the database (%1): %2")
                 .arg(path, message));
    }
    try {
        sqlite3_extended_result_codes(db, 1);
        // Before anything touches the file: switching to WAL itself may have to wait for a
        // second process that is opening the same database.
        sqlite3_busy_timeout(db, kBusyTimeoutMs);
        // WAL lets a second process read while this one writes and stays in the file once set;
        // FULL syncs the log on every commit, so a write that returned survives a power cut.
        exec("PRAGMA journal_mode=WAL", QStringLiteral("cannot open the database"));
        exec("PRAGMA synchronous=FULL", QStringLiteral("cannot open the database"));
        // After a checkpoint the log is cut back to this size instead of keeping the largest
        // size it ever reached (a whole vault per save).
        exec(kJournalSizeLimit, QStringLiteral("cannot open the database"));
        exec(kCacheSize, QStringLiteral("cannot open the database"));
        exec(kSchema, QStringLiteral("cannot create the preferences table"));
        migrateToRowids();

        select = prepare(kSelect);
        upsert = prepare(kUpsert);
        erase = prepare(kDelete);
        listKeys = prepare(kKeys);
    } catch (...) {
        close();
        throw;
    }
}

SqlitePreferenceStore::SqlitePreferenceStore(const QString& path)
    : impl_(std::make_unique<Impl>()) {
    if (path.isEmpty()) {
        fail(
            QStringLiteral("preference store: no database path (no data folder is known: "
                           "neither XDG_DATA_HOME nor HOME is set)"));
    }
    // Absolute, so SQLite never reads the name as ":memory:" or a "file:" URI.
    impl_->path = QFileInfo(path).absoluteFilePath();
    impl_->open();
}

SqlitePreferenceStore::~SqlitePreferenceStore() = default;

void SqlitePreferenceStore::close() {
    impl_->close();
}

QString SqlitePreferenceStore::dataHome() {
    // Without either variable the toolkit names "/.local/share" (the root folder standing in for
    // the missing home): a folder at the root of the file system that is nobody's data home.
    if (qEnvironmentVariableIsEmpty("XDG_DATA_HOME") && qEnvironmentVariableIsEmpty("HOME")) {
        return {};
    }
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
}

QString SqlitePreferenceStore::defaultPath() {
    const QString home = dataHome();
    // No data home: an empty path, which the constructor refuses.
    if (home.isEmpty()) {
        return {};
    }
    return home + QStringLiteral("/Brantholm/preferences.sqlite3");
}

std::optional<QString> SqlitePreferenceStore::getString(const QString& key) {
    std::optional<Row> row = impl_->use().readAs(key, Kind::kText);
    if (!row) {
        return std::nullopt;
    }
    return std::move(row->text);
}

std::optional<std::string> SqlitePreferenceStore::getUtf8(const QString& key) {
    std::string utf8;
    if (!impl_->use().readAs(key, Kind::kText, TextForm::kUtf8, &utf8)) {
        return std::nullopt;
    }
    return utf8;
}

std::optional<qint64> SqlitePreferenceStore::getInt(const QString& key) {
    std::optional<Row> row = impl_->use().readAs(key, Kind::kInteger);
    if (!row) {
        return std::nullopt;
    }
    return row->number;
}

std::optional<bool> SqlitePreferenceStore::getBool(const QString& key) {
    std::optional<Row> row = impl_->use().readAs(key, Kind::kBoolean);
    if (!row) {
        return std::nullopt;
    }
    return row->number != 0;
}

std::optional<PreferenceStore::Kind> SqlitePreferenceStore::kindOf(const QString& key) {
    std::optional<Row> row = impl_->use().read(key);
    if (!row) {
        return std::nullopt;
    }
    return row->kind;
}

void SqlitePreferenceStore::setString(const QString& key, const QString& value) {
    const QByteArray utf8 = value.toUtf8();
    impl_->use().write(key, Kind::kText, &utf8, 0);
}

void SqlitePreferenceStore::setUtf8(const QString& key, std::string_view utf8) {
    const auto size = static_cast<qsizetype>(utf8.size());
    // Only UTF-8 is ever stored, as setString's conversion guarantees.
    if (!engine::IsValidUtf8(utf8)) {
        setString(key, QString::fromUtf8(utf8.data(), size));
        return;
    }
    const QByteArray bytes = QByteArray::fromRawData(utf8.data(), size);
    impl_->use().write(key, Kind::kText, &bytes, 0);
}

void SqlitePreferenceStore::beginBatch() {
    // The write lock is taken at once, so the batch never fails half-way for another process.
    impl_->use().exec("BEGIN IMMEDIATE", QStringLiteral("cannot begin a batch of writes"));
}

void SqlitePreferenceStore::commitBatch() {
    if (sqlite3_exec(impl_->db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
        const QString error = QString::fromUtf8(sqlite3_errmsg(impl_->db));
        rollbackBatch();
        fail(QStringLiteral("preference store: cannot write a batch (%1): %2")
                 .arg(impl_->path, error));
    }
}

void SqlitePreferenceStore::rollbackBatch() noexcept {
    // A failed write may have ended the transaction already; nothing is left to undo then.
    if (impl_->db && !sqlite3_get_autocommit(impl_->db)) {
        sqlite3_exec(impl_->db, "ROLLBACK", nullptr, nullptr, nullptr);
    }
}

void SqlitePreferenceStore::setInt(const QString& key, qint64 value) {
    impl_->use().write(key, Kind::kInteger, nullptr, value);
}

void SqlitePreferenceStore::setBool(const QString& key, bool value) {
    impl_->use().write(key, Kind::kBoolean, nullptr, value ? 1 : 0);
}

void SqlitePreferenceStore::remove(const QString& key) {
    impl_->use();
    const QByteArray keyUtf8 = key.toUtf8();
    StatementUse use(impl_->erase);
    impl_->bindText(impl_->erase, 1, keyUtf8);
    if (sqlite3_step(impl_->erase) != SQLITE_DONE) {
        impl_->failSqlite(QStringLiteral("cannot remove \"%1\"").arg(key));
    }
}

QString SqlitePreferenceStore::location() const {
    return impl_->path;
}

QStringList SqlitePreferenceStore::keys() {
    impl_->use();
    QStringList result;
    StatementUse use(impl_->listKeys);
    int stepped = SQLITE_ROW;
    while ((stepped = sqlite3_step(impl_->listKeys)) == SQLITE_ROW) {
        result.append(Impl::columnText(impl_->listKeys, 0));
    }
    if (stepped != SQLITE_DONE) {
        impl_->failSqlite(QStringLiteral("cannot list the keys"));
    }
    return result;
}

}  // namespace app
