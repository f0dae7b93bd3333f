/*
 * Checks that a preference store keeps texts, integers and booleans apart by kind, first with one
 * parameterized suite run against both the SQLite store and the in-memory one, then with tests of
 * what only a database on disk has to get right. writeEveryKind fills a store and expectEveryKind
 * reads the same values back, so a test can put a reopening or a change of table layout between
 * the two. errorOf turns a thrown PreferenceStoreError into text a test can search. RawDatabase
 * reaches the same file past the store to inspect it, plant rows or hold a lock; it does not
 * create files, so a store has to have been constructed on the path first.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <chrono>
#include <functional>
#include <limits>
#include <memory>
#include <thread>
#include <vector>

#include "services/crash_record.h"
#include "services/sqlite_preference_store.h"
#include "support/app/memory_preference_store.h"

using app::PreferenceStore;
using app::PreferenceStoreError;
using app::SqlitePreferenceStore;
using Kind = PreferenceStore::Kind;

namespace {

// The message of the PreferenceStoreError `action` throws, or nothing when it does not throw.
std::optional<QString> errorOf(const std::function<void()>& action) {
    // Only PreferenceStoreError counts as a refusal. An exception of another type passes through
    // to GoogleTest and fails the test, so it cannot be mistaken for the expected error.
    try {
        action();
    } catch (const PreferenceStoreError& e) {
        return QString::fromUtf8(e.what());
    }
    return std::nullopt;
}

// The mask keeps the permission bits plus setuid, setgid and sticky, and drops the file type, so
// results compare directly with values such as 0600. A failed stat gives 0, which makes a missing
// file fail such a comparison. Links are followed: the mode is that of the target.
mode_t modeOf(const QString& path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) {
        return 0;
    }
    return st.st_mode & 07777;
}

// Gives the four code units a, NUL, b, NUL. Code that measured the text up to its first NUL would
// return one character, and code that dropped a trailing NUL would return three, so both mistakes
// show as a difference.
QString withNuls() {
    QString s = QStringLiteral("a");
    s += QChar(u'\0');
    s += QStringLiteral("b");
    s += QChar(u'\0');
    return s;
}

// The key doubles as the label printed when a check on this case fails.
struct TextCase {
    QString key;
    QString value;
};

// The value under "empty" is a null QString, which Qt compares equal to an empty one; the tests
// therefore ask only that a present, empty text comes back. The vector is returned by value, and a
// range-for directly over the call keeps it alive for the whole loop.
std::vector<TextCase> textCases() {
    return {
        {QStringLiteral("empty"), QString()},
        {QStringLiteral("plain"), QStringLiteral("dark")},
        {QStringLiteral("unicode"), QStringLiteral("Zoë – 日本語 \u202e 🙂")},
        {QStringLiteral("nul inside"), withNuls()},
        {QStringLiteral("lines"), QStringLiteral("one\ntwo\r\n")},
        {QStringLiteral("clé 🔑"), QStringLiteral("unicode key")},
    };
}

// The values sit where a narrower type would lose something. 1 << 40 has only zeros in its low 32
// bits, so a cut to 32 bits would read back as 0, and max has no exact double, so a detour through
// floating point would change it. The qint64 cast must come before the shift, because a 32-bit int
// cannot be shifted by 40.
const std::vector<std::pair<QString, qint64>> kIntCases = {
    {QStringLiteral("zero"), 0},
    {QStringLiteral("minus one"), -1},
    {QStringLiteral("past 32 bits"), qint64(1) << 40},
    {QStringLiteral("min"), std::numeric_limits<qint64>::min()},
    {QStringLiteral("max"), std::numeric_limits<qint64>::max()},
};

// The 13 keys (six texts, five integers, two booleans) are all different, so no write here
// replaces another. The two booleans are spelled out again in expectEveryKind, and a change to one
// function needs the same change in the other.
void writeEveryKind(PreferenceStore& store) {
    for (const TextCase& c : textCases()) {
        store.setString(c.key, c.value);
    }
    for (const auto& [key, value] : kIntCases) {
        store.setInt(key, value);
    }
    store.setBool(QStringLiteral("on"), true);
    store.setBool(QStringLiteral("off"), false);
}

// Looks only at the keys writeEveryKind stores and never at the whole key list, so a test may add
// keys of its own, such as a large text, before calling it. A failed ASSERT leaves this function
// but not the calling test, which goes on with its next line.
void expectEveryKind(PreferenceStore& store) {
    for (const TextCase& c : textCases()) {
        const std::optional<QString> got = store.getString(c.key);
        ASSERT_TRUE(got.has_value()) << c.key.toStdString();
        // QString equality counts the NULs and their positions, not only the visible text.
        EXPECT_EQ(*got, c.value) << c.key.toStdString();
        EXPECT_EQ(store.kindOf(c.key), Kind::kText);
    }
    for (const auto& [key, value] : kIntCases) {
        EXPECT_EQ(store.getInt(key), value) << key.toStdString();
        EXPECT_EQ(store.kindOf(key), Kind::kInteger);
    }
    EXPECT_EQ(store.getBool(QStringLiteral("on")), true);
    EXPECT_EQ(store.getBool(QStringLiteral("off")), false);
    EXPECT_EQ(store.kindOf(QStringLiteral("off")), Kind::kBoolean);
}

// A second connection made without the store, to look at the file or to hold its locks the
// way another process would.
class RawDatabase {
public:
    // SQLITE_OPEN_CREATE is left out on purpose of the check: a database the store failed to make
    // is reported here, where creating it would leave an empty file that hides the failure.
    // ADD_FAILURE does not stop the test.
    explicit RawDatabase(const QString& path) {
        if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db_, SQLITE_OPEN_READWRITE,
                            nullptr) != SQLITE_OK) {
            ADD_FAILURE() << "cannot open " << path.toStdString();
        }
    }
    // SQLite may hand out a handle even when opening fails, and that one has to be closed too.
    // Closing a null handle does nothing.
    ~RawDatabase() { sqlite3_close_v2(db_); }
    RawDatabase(const RawDatabase&) = delete;
    RawDatabase& operator=(const RawDatabase&) = delete;

    // The text may hold several statements separated by semicolons; SQLite runs them in order and
    // stops at the first that fails. The message is allocated by SQLite and must go back through
    // sqlite3_free, which accepts null when there was no error.
    void exec(const char* sql) {
        char* error = nullptr;
        if (sqlite3_exec(db_, sql, nullptr, nullptr, &error) != SQLITE_OK) {
            ADD_FAILURE() << sql << ": " << (error ? error : "?");
        }
        sqlite3_free(error);
    }
    // Returns the first column of the first row. A statement that does not compile, a result
    // without rows and a NULL column all give an empty QString without failing the test. The text
    // is copied into the QString before sqlite3_finalize, since the column's memory belongs to the
    // statement.
    QString firstText(const char* sql) {
        sqlite3_stmt* statement = nullptr;
        QString result;
        if (sqlite3_prepare_v2(db_, sql, -1, &statement, nullptr) == SQLITE_OK &&
            sqlite3_step(statement) == SQLITE_ROW) {
            result =
                QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)));
        }
        sqlite3_finalize(statement);
        return result;
    }

private:
    sqlite3* db_ = nullptr;
};

// The rules every store follows, the database and the one tests use in its place alike.
enum class StoreType { kSqlite, kMemory };

// GoogleTest finds this overload through the parameter's type and uses it to print a name in its
// messages in place of the raw enum value.
void PrintTo(StoreType type, std::ostream* os) {
    *os << (type == StoreType::kSqlite ? "Sqlite" : "Memory");
}

// Test bodies reach the store through the PreferenceStore interface, so the same assertions bind
// both implementations. Behaviour that only one of them has needs a check of GetParam() or belongs
// in a separate test.
class PreferenceStoreContract : public ::testing::TestWithParam<StoreType> {
protected:
    // A fatal failure here makes GoogleTest skip the test body, so no body runs with a null store_
    // because the folder could not be made.
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        if (GetParam() == StoreType::kSqlite) {
            store_ = std::make_unique<SqlitePreferenceStore>(dir_.filePath("p.sqlite3"));
        } else {
            store_ = std::make_unique<testsupport::MemoryPreferenceStore>();
        }
    }
    PreferenceStore& store() { return *store_; }

    // Declared before store_ so that it is destroyed after it: the database is closed before its
    // folder is deleted.
    QTemporaryDir dir_;
    std::unique_ptr<PreferenceStore> store_;
};

TEST_P(PreferenceStoreContract, EveryKindRoundTripsAndEmptyTextIsNotAbsence) {
    // These two keys later hold an empty text and 0, the values most easily confused with absence.
    // Before anything is written, each getter must answer nullopt, without throwing, whatever kind
    // it asks for.
    for (const QString& key : {QStringLiteral("empty"), QStringLiteral("zero")}) {
        EXPECT_EQ(store().getString(key), std::nullopt);
        EXPECT_EQ(store().getInt(key), std::nullopt);
        EXPECT_EQ(store().getBool(key), std::nullopt);
        EXPECT_EQ(store().kindOf(key), std::nullopt);
    }
    writeEveryKind(store());
    expectEveryKind(store());
    const std::optional<QString> empty = store().getString(QStringLiteral("empty"));
    ASSERT_TRUE(empty.has_value());
    EXPECT_TRUE(empty->isEmpty());
}

// Reads three keys with three getters, nine reads in all. The three where the kinds match must
// succeed, and the other six must throw without touching the row. The values "1", 1 and true are
// ones a lenient store could convert into each other, which is what must not happen.
TEST_P(PreferenceStoreContract, ReadingAnotherKindThrowsNamingTheKeyAndBothKinds) {
    struct Getter {
        Kind kind;
        std::function<void(PreferenceStore&, const QString&)> read;
    };
    const std::vector<Getter> getters = {
        {Kind::kText, [](PreferenceStore& s, const QString& k) { s.getString(k); }},
        {Kind::kInteger, [](PreferenceStore& s, const QString& k) { s.getInt(k); }},
        {Kind::kBoolean, [](PreferenceStore& s, const QString& k) { s.getBool(k); }},
    };
    // Indexed by the numeric value of Kind, so the order must stay text, integer, boolean,
    // matching 0, 1 and 2. A new kind needs an entry here as well as a getter above.
    const QString names[] = {QStringLiteral("text"), QStringLiteral("integer"),
                             QStringLiteral("boolean")};
    const QString textKey = QStringLiteral("as text");
    const QString intKey = QStringLiteral("as integer");
    const QString boolKey = QStringLiteral("as boolean");
    store().setString(textKey, QStringLiteral("1"));
    store().setInt(intKey, 1);
    store().setBool(boolKey, true);
    const std::pair<QString, Kind> stored[] = {
        {textKey, Kind::kText}, {intKey, Kind::kInteger}, {boolKey, Kind::kBoolean}};

    for (const auto& [key, kind] : stored) {
        for (const Getter& getter : getters) {
            SCOPED_TRACE(QStringLiteral("%1 read as %2")
                             .arg(key, names[static_cast<int>(getter.kind)])
                             .toStdString());
            // key is a structured binding, which a lambda cannot capture by reference before
            // C++20; the init-capture makes an ordinary copy for it.
            const std::optional<QString> error =
                errorOf([&, key = key] { getter.read(store(), key); });
            if (getter.kind == kind) {
                EXPECT_EQ(error, std::nullopt);
                continue;
            }
            ASSERT_TRUE(error.has_value());
            EXPECT_TRUE(error->contains(key)) << error->toStdString();
            EXPECT_TRUE(error->contains(names[static_cast<int>(kind)])) << error->toStdString();
            EXPECT_TRUE(error->contains(names[static_cast<int>(getter.kind)]))
                << error->toStdString();
            // A refused read converts nothing and loses nothing.
            EXPECT_EQ(store().kindOf(key), kind);
        }
    }
    // After all the refused reads, the values themselves are compared once more, since kindOf
    // alone would not notice a changed value.
    EXPECT_EQ(store().getString(textKey), QStringLiteral("1"));
    EXPECT_EQ(store().getInt(intKey), 1);
    EXPECT_EQ(store().getBool(boolKey), true);
}

// Takes a single key through text, integer, boolean, empty text and text again. After each change
// of kind the new value must be readable, and keys() at the end must list the key once, which
// shows that the writes replaced one entry and did not add others.
TEST_P(PreferenceStoreContract, AWriteReplacesTheKindAndTheValue) {
    const QString key = QStringLiteral("k");
    store().setString(key, QStringLiteral("5"));
    store().setInt(key, 5);
    EXPECT_EQ(store().kindOf(key), Kind::kInteger);
    EXPECT_EQ(store().getInt(key), 5);
    // The integer 5 could be rendered as the text "5" that was stored before it, so a store that
    // converted, or that kept the old text, would answer here. Throwing is the only accepted
    // result.
    EXPECT_TRUE(errorOf([&] { store().getString(key); }).has_value());

    store().setBool(key, false);
    EXPECT_EQ(store().getBool(key), false);

    // An absent key would give nullopt, which is not equal to an optional holding an empty
    // QString, so the comparison below also proves that the key still exists.
    store().setString(key, QString());
    EXPECT_EQ(store().getString(key), QString());
    EXPECT_TRUE(errorOf([&] { store().getBool(key); }).has_value());

    store().setString(key, QStringLiteral("again"));
    EXPECT_EQ(store().getString(key), QStringLiteral("again"));
    EXPECT_EQ(store().keys(), QStringList{key});
}

TEST_P(PreferenceStoreContract, RemoveDeletesOnlyThatKeyAndKeysAreSorted) {
    EXPECT_EQ(store().keys(), QStringList{});
    // Written in the order b, c, a, so a store that listed its keys in order of insertion would
    // fail the comparison with a, b, c.
    store().setString(QStringLiteral("b"), QStringLiteral("x"));
    store().setInt(QStringLiteral("c"), 1);
    store().setBool(QStringLiteral("a"), true);
    EXPECT_EQ(store().keys(), (QStringList{"a", "b", "c"}));

    store().remove(QStringLiteral("b"));
    EXPECT_EQ(store().kindOf(QStringLiteral("b")), std::nullopt);
    EXPECT_EQ(store().getString(QStringLiteral("b")), std::nullopt);
    EXPECT_EQ(store().keys(), (QStringList{"a", "c"}));

    // Removing a key that does not exist is neither an error nor a change.
    store().remove(QStringLiteral("never there"));
    EXPECT_EQ(store().keys(), (QStringList{"a", "c"}));
}

// The UTF-8 forms are the same values as the texts: what one writes the other reads, the kind
// rules hold, and absence stays absence.
TEST_P(PreferenceStoreContract, TheUtf8FormsReadAndWriteTheSameTexts) {
    EXPECT_EQ(store().getUtf8(QStringLiteral("absent")), std::nullopt);
    for (const TextCase& c : textCases()) {
        SCOPED_TRACE(c.key.toStdString());
        // std::string carries its own length, so the NULs survive the conversion: the "nul inside"
        // case stays four bytes long.
        const std::string utf8 = c.value.toStdString();
        store().setUtf8(c.key, utf8);
        EXPECT_EQ(store().kindOf(c.key), Kind::kText);
        EXPECT_EQ(store().getString(c.key), c.value);
        EXPECT_EQ(store().getUtf8(c.key), utf8);
        // The same value is written again through the other form, so both directions are covered:
        // UTF-8 in and text out above, text in and UTF-8 out here.
        store().setString(c.key, c.value);
        EXPECT_EQ(store().getUtf8(c.key), utf8);
    }
    store().setInt(QStringLiteral("n"), 1);
    EXPECT_TRUE(errorOf([&] { store().getUtf8(QStringLiteral("n")); }).has_value());
}

TEST_P(PreferenceStoreContract, ABatchIsStoredWholeOrNotAtAll) {
    store().setString(QStringLiteral("a"), QStringLiteral("old a"));
    {
        // Writes inside the scope still go through the store, not through the batch. The batch
        // only decides, when it ends, whether they stay: without commit() its destructor takes
        // back both the replaced "a" and the new "b".
        PreferenceStore::Batch batch(store());
        store().setString(QStringLiteral("a"), QStringLiteral("new a"));
        store().setInt(QStringLiteral("b"), 2);
        // Ended without commit, as by an exception on the way.
    }
    EXPECT_EQ(store().getString(QStringLiteral("a")), QStringLiteral("old a"));
    EXPECT_FALSE(store().kindOf(QStringLiteral("b")));
    {
        PreferenceStore::Batch batch(store());
        store().setString(QStringLiteral("a"), QStringLiteral("new a"));
        // Removing an absent key must not spoil the batch: the write after it and the commit still
        // have to take effect.
        store().remove(QStringLiteral("absent"));
        store().setInt(QStringLiteral("b"), 2);
        batch.commit();
    }
    EXPECT_EQ(store().getString(QStringLiteral("a")), QStringLiteral("new a"));
    EXPECT_EQ(store().getInt(QStringLiteral("b")), 2);
    if (GetParam() == StoreType::kSqlite) {
        // Closes the first connection, so the values read next come from the file and not from
        // anything the old object still held. store() must not be called after this point, as
        // store_ is now null.
        store_.reset();
        SqlitePreferenceStore reopened(dir_.filePath("p.sqlite3"));
        EXPECT_EQ(reopened.getString(QStringLiteral("a")), QStringLiteral("new a"));
        EXPECT_EQ(reopened.getInt(QStringLiteral("b")), 2);
        // Plain writes go on as before after a batch.
        reopened.setInt(QStringLiteral("c"), 3);
        EXPECT_EQ(reopened.getInt(QStringLiteral("c")), 3);
    }
}

INSTANTIATE_TEST_SUITE_P(Stores, PreferenceStoreContract,
                         ::testing::Values(StoreType::kSqlite, StoreType::kMemory),
                         [](const ::testing::TestParamInfo<StoreType>& info) {
                             // This text becomes the end of the test's name, as in
                             // Stores/PreferenceStoreContract.ABatchIsStoredWholeOrNotAtAll/Sqlite.
                             // GoogleTest requires it to be unique and made of letters, digits and
                             // underscores.
                             return info.param == StoreType::kSqlite ? "Sqlite" : "Memory";
                         });

// Holds only the folder and leaves constructing stores to the tests, because many of them need two
// stores on one file, a store closed and opened again, or a file prepared beforehand.
class SqlitePreferenceStoreTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir_.isValid()); }
    // The "prefs" folder does not exist at first, so the first store constructed on this path has
    // to create it.
    QString path() const { return dir_.filePath("prefs/preferences.sqlite3"); }

    QTemporaryDir dir_;
};

TEST_F(SqlitePreferenceStoreTest, ValuesSurviveReopeningIncludingAMultiMegabyteText) {
    // Big enough for a whole vault, with multi-byte characters, NULs and surrogate pairs all
    // the way through, so truncation or a bad byte count anywhere shows.
    QString big;
    // size() counts UTF-16 units, so the loop ends just past 3,145,728 of them. Apart from its
    // number, each round adds 6 units that take 11 bytes in UTF-8, so a length taken in the wrong
    // unit cuts the text short. The growing number makes every round different, and a lost or
    // repeated piece would show.
    for (int i = 0; big.size() < 3 * 1024 * 1024; ++i) {
        big += QString::number(i);
        big += QStringLiteral("é€🙂\n");
        big += QChar(u'\0');
    }
    {
        // The inner scope ends this store before the next one opens the file, so the checks below
        // read what was really written to disk.
        SqlitePreferenceStore store(path());
        writeEveryKind(store);
        store.setString(QStringLiteral("vault"), big);
    }
    SqlitePreferenceStore store(path());
    expectEveryKind(store);
    const std::optional<QString> got = store.getString(QStringLiteral("vault"));
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->size(), big.size());
    EXPECT_TRUE(*got == big);  // not EXPECT_EQ: a failure would print megabytes
}

// A database of the earlier layout (rows without rowids, where each lookup passing the vault's
// row read all of it) is copied on opening into the layout with rowids: every value, of every
// kind, the vault's megabytes too, is there afterwards, and later openings copy nothing again.
TEST_F(SqlitePreferenceStoreTest, ADatabaseOfTheEarlierLayoutGetsRowidsWithEveryValue) {
    QString big;
    for (int i = 0; big.size() < 2 * 1024 * 1024; ++i) {
        big += QString::number(i) + QStringLiteral("é🙂");
    }
    {
        SqlitePreferenceStore store(path());
        writeEveryKind(store);
        store.setString(QStringLiteral("vault_categories"), big);
    }
    // Returns the CREATE TABLE text that SQLite keeps for the table. Each call opens and closes
    // its own connection, so none of them stays around to hold a lock while the table is rebuilt
    // or a store opens.
    auto layout = [&] {
        RawDatabase raw(path());
        return raw.firstText("SELECT sql FROM sqlite_master WHERE name = 'preferences'");
    };
    EXPECT_FALSE(layout().contains(QStringLiteral("WITHOUT ROWID")));
    {
        RawDatabase raw(path());
        // New databases already have rowids, so the earlier layout is rebuilt by hand: same
        // columns, same rows, then swapped in under the name the store looks for. The rename keeps
        // the WITHOUT ROWID clause in the stored table text, which the assertion after this block
        // relies on.
        raw.exec(
            "BEGIN;"
            "CREATE TABLE earlier (key TEXT PRIMARY KEY NOT NULL, kind INTEGER NOT NULL,"
            " text_value TEXT, int_value INTEGER) WITHOUT ROWID;"
            "INSERT INTO earlier SELECT key, kind, text_value, int_value FROM preferences;"
            "DROP TABLE preferences;"
            "ALTER TABLE earlier RENAME TO preferences;"
            "COMMIT;");
    }
    ASSERT_TRUE(layout().contains(QStringLiteral("WITHOUT ROWID")));

    // The first opening has to convert the table and the second has to cope with one already
    // converted. The layout is read through another connection while the store is still open, so
    // the conversion must be committed by the time the constructor returns. The key written at the
    // end is 1 after the first round and 2 after the second.
    for (int opening = 1; opening <= 2; ++opening) {
        SCOPED_TRACE(testing::Message() << "opening " << opening);
        SqlitePreferenceStore store(path());
        EXPECT_FALSE(layout().contains(QStringLiteral("WITHOUT ROWID")));
        expectEveryKind(store);
        const std::optional<QString> vault = store.getString(QStringLiteral("vault_categories"));
        ASSERT_TRUE(vault.has_value());
        EXPECT_TRUE(*vault == big);
        store.setInt(QStringLiteral("written after"), opening);
        EXPECT_EQ(store.getInt(QStringLiteral("written after")), opening);
    }
}

TEST_F(SqlitePreferenceStoreTest, TheLogIsCutBackAfterACheckpointAndClosingEndsIt) {
    // A whole vault per save, as the vault page writes it: each save adds a megabyte to the log
    // until the automatic checkpoint, and without a limit the log would keep its largest size.
    SqlitePreferenceStore store(path());
    // Saves four texts of 1 MiB, made of a, b, c and d in turn. Together they push far more
    // through the log than the bound checked below, and the last one, all d, is the value that
    // must be there at the end.
    for (char16_t letter = u'a'; letter < u'e'; ++letter) {
        store.setString(QStringLiteral("vault_categories"), QString(1024 * 1024, QChar(letter)));
    }
    store.setString(QStringLiteral("app_locale"), QStringLiteral("de"));
    // The bound is 1,048,576 + 65,536 = 1,114,112 bytes: one megabyte plus some room for page
    // frames and the small write.
    EXPECT_LE(QFileInfo(path() + "-wal").size(), 1024 * 1024 + 64 * 1024)
        << "the first write after a checkpoint starts the log over at the limit";

    // Closing after the last write runs the final checkpoint: no log is left behind, and the
    // values are in the database itself.
    store.close();
    // The store object is still alive here, so it is close() and not the destructor that has to
    // make the log disappear.
    EXPECT_FALSE(QFile::exists(path() + "-wal"));
    {
        RawDatabase raw(path());
        EXPECT_EQ(raw.firstText("SELECT text_value FROM preferences WHERE key = 'app_locale'"),
                  QStringLiteral("de"));
    }
    // A write after the close opens the database again rather than failing.
    store.setString(QStringLiteral("late"), QStringLiteral("v"));
    // The 1 MiB text was last written before the close, so reading it back shows that the reopened
    // connection is on the same database and not on a new, empty one.
    EXPECT_EQ(store.getString(QStringLiteral("vault_categories")), QString(1024 * 1024, u'd'));
    EXPECT_EQ(store.getString(QStringLiteral("late")), QStringLiteral("v"));
}

TEST_F(SqlitePreferenceStoreTest, TheDatabaseAndItsFoldersArePrivate) {
    // With no umask at all, any file or folder made without an explicit mode would be open to
    // everyone, so a forgotten mode cannot hide behind the usual 022.
    const mode_t previous = ::umask(0);
    // The umask belongs to the whole process, and a failed ASSERT returns early from the test.
    // Restoring it in a destructor keeps the value 0 from leaking into the tests that run
    // afterwards.
    struct RestoreUmask {
        mode_t mask;
        ~RestoreUmask() { ::umask(mask); }
    } restore{previous};

    const QString fresh = dir_.filePath("new/deeper/preferences.sqlite3");
    {
        SqlitePreferenceStore store(fresh);
        store.setString(QStringLiteral("k"), QStringLiteral("v"));
        // Both missing levels are checked, since a recursive folder creation may apply the
        // requested mode to the last level only.
        EXPECT_EQ(modeOf(dir_.filePath("new")), 0700u);
        EXPECT_EQ(modeOf(dir_.filePath("new/deeper")), 0700u);
        EXPECT_EQ(modeOf(fresh), 0600u);
        // The log holds the newest values until a checkpoint; it must be as private.
        ASSERT_TRUE(QFile::exists(fresh + "-wal"));
        // Must be checked while the store is open: SQLite deletes the -wal and -shm files when the
        // last connection closes cleanly.
        EXPECT_EQ(modeOf(fresh + "-wal"), 0600u);
        EXPECT_EQ(modeOf(fresh + "-shm"), 0600u);
    }

    // A database file that was there before is the program's only when it made it: its mode
    // is left as it is.
    const QString lax = dir_.filePath("lax.sqlite3");
    {
        // An empty file is a valid, empty database to SQLite, so the store can use it and only the
        // question of its mode remains.
        QFile file(lax);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    // With the umask at 0 the new file's mode would depend on what QFile asks for, so it is set
    // outright. 0644 differs from the 0600 the store gives its own files, so a tightened mode
    // would show.
    ASSERT_EQ(::chmod(QFile::encodeName(lax).constData(), 0644), 0);
    SqlitePreferenceStore store(lax);
    store.setString(QStringLiteral("k"), QStringLiteral("v"));
    EXPECT_EQ(modeOf(lax), 0644u);
}

// A symbolic link or anything but a regular file at the database's place is refused, and
// nothing it stands for is changed: not its mode, not its content, nothing made where a link
// points.
TEST_F(SqlitePreferenceStoreTest, ALinkOrSomethingElseAtTheDatabasesPlaceIsRefusedAndLeftAlone) {
    const QString target = dir_.filePath("someone else's file");
    const QByteArray content = "not ours";
    {
        QFile file(target);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    ASSERT_EQ(::chmod(QFile::encodeName(target).constData(), 0644), 0);
    // A database of the program's own behind the link: not even that is followed.
    const QString database = dir_.filePath("real.sqlite3");
    { SqlitePreferenceStore create(database); }
    // 0640 is neither the 0600 of a database the store makes nor the 0644 of the other target, so
    // a chmod reaching through the link would be noticed.
    ASSERT_EQ(::chmod(QFile::encodeName(database).constData(), 0640), 0);
    // Taken from the running system, where it can vary, and compared again at the end. If the
    // tests run as root, a chmod through the link would really change the device.
    const mode_t devNull = modeOf(QStringLiteral("/dev/null"));

    struct Case {
        const char* what;
        // Puts the object in place and returns whether that worked, so a failed setup stops at its
        // own assertion and is not taken for a refusal by the store.
        std::function<bool(const QString& path)> prepare;
        const char* inMessage;
    };
    const Case cases[] = {
        {"a link to another file", [&](const QString& path) { return QFile::link(target, path); },
         "is a symbolic link"},
        {"a link to a database", [&](const QString& path) { return QFile::link(database, path); },
         "is a symbolic link"},
        {"a dangling link",
         [&](const QString& path) { return QFile::link(dir_.filePath("nowhere"), path); },
         "is a symbolic link"},
        {"a link to a device", [](const QString& path) { return QFile::link("/dev/null", path); },
         "is a symbolic link"},
        {"a named pipe",
         [](const QString& path) {
             // A blocking read-only open of a pipe waits until someone opens it for writing, so
             // the store has to recognise the pipe without getting stuck on it.
             return ::mkfifo(QFile::encodeName(path).constData(), 0644) == 0;
         },
         "is not a regular file"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Every case gets a path of its own, place-1 to place-5, so nothing left by one case can
        // influence the next.
        const QString path = dir_.filePath(QStringLiteral("place-%1.sqlite3").arg(++n));
        ASSERT_TRUE(c.prepare(path));
        const std::optional<QString> error = errorOf([&] { SqlitePreferenceStore store(path); });
        ASSERT_TRUE(error.has_value());
        // The path and the reason must stand side by side, as in ".../place-3.sqlite3 is a
        // symbolic link", so the message blames the link itself and not the file it points to.
        EXPECT_TRUE(error->contains(path + QStringLiteral(" ") + QString::fromLatin1(c.inMessage)))
            << error->toStdString();
        EXPECT_FALSE(QFileInfo::exists(path + QStringLiteral("-wal")));
    }
    EXPECT_EQ(modeOf(target), 0644u);
    EXPECT_EQ(modeOf(database), 0640u);
    EXPECT_EQ(modeOf(QStringLiteral("/dev/null")), devNull);
    // SQLite creating a database through the dangling link would have made this file.
    EXPECT_FALSE(QFileInfo::exists(dir_.filePath("nowhere")));
    QFile file(target);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), content);
}

TEST_F(SqlitePreferenceStoreTest, ASecondConnectionSeesEachCommittedWrite) {
    // Both stores stay open through the whole exchange and take turns writing, so one that
    // answered from values it remembered would return stale results here.
    SqlitePreferenceStore first(path());
    SqlitePreferenceStore second(path());
    const QString key = QStringLiteral("theme");

    first.setString(key, QStringLiteral("dark"));
    EXPECT_EQ(second.getString(key), QStringLiteral("dark"));
    second.setInt(key, 3);
    EXPECT_EQ(first.getInt(key), 3);
    first.remove(key);
    EXPECT_EQ(second.kindOf(key), std::nullopt);
    EXPECT_EQ(second.keys(), QStringList{});

    RawDatabase raw(path());
    // WAL mode is recorded in the database file itself, which is why a connection that never asked
    // for it reports it.
    EXPECT_EQ(raw.firstText("PRAGMA journal_mode"), QStringLiteral("wal"));
}

TEST_F(SqlitePreferenceStoreTest, AWriteWaitsForAnotherProcessToFinishItsWrite) {
    SqlitePreferenceStore store(path());
    RawDatabase other(path());
    // BEGIN IMMEDIATE takes the write lock at once, whereas a plain BEGIN would wait for the first
    // write. From here on the store cannot write until the COMMIT.
    other.exec("BEGIN IMMEDIATE");
    // The values follow the column order key, kind, text_value, int_value; kind 0 is text, which
    // leaves the integer column NULL.
    other.exec("INSERT INTO preferences VALUES ('from the other', 0, 'x', NULL)");
    // The connection is used by this thread alone until join(), while the main thread is held up
    // in the store's write.
    std::thread finisher([&other] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        other.exec("COMMIT");
    });

    QElapsedTimer timer;
    timer.start();
    const std::optional<QString> error =
        errorOf([&] { store.setString(QStringLiteral("mine"), QStringLiteral("y")); });
    const qint64 waited = timer.elapsed();
    // Has to run before any assertion could leave the test: destroying a std::thread that is still
    // joinable ends the process, and the thread refers to `other`.
    finisher.join();

    EXPECT_EQ(error, std::nullopt);
    // The lock is held for at least 300 ms, but the timer starts slightly after the thread does.
    // The bound of 200 leaves 100 ms for that gap and still rules out a write that did not wait.
    EXPECT_GE(waited, 200);
    EXPECT_EQ(store.getString(QStringLiteral("from the other")), QStringLiteral("x"));
    EXPECT_EQ(store.getString(QStringLiteral("mine")), QStringLiteral("y"));
}

TEST_F(SqlitePreferenceStoreTest, SqlInKeysAndValuesIsStoredAsPlainData) {
    const QStringList hostile = {
        QStringLiteral("'; DROP TABLE preferences; --"),
        QStringLiteral("\"); DELETE FROM preferences; --"),
        QStringLiteral("?1 ?2 :key @value $x"),
        QStringLiteral("%_*\\' OR '1'='1"),
    };
    {
        SqlitePreferenceStore store(path());
        store.setString(QStringLiteral("kept"), QStringLiteral("safe"));
        for (const QString& text : hostile) {
            store.setString(text, text);
        }
        // Pasted into the SQL text, this key would turn the condition into one that is true for
        // every row. As plain data it names a key that does not exist, so nothing may be removed.
        store.remove(QStringLiteral("' OR 1=1 --"));
    }
    SqlitePreferenceStore store(path());
    for (const QString& text : hostile) {
        EXPECT_EQ(store.getString(text), text);
    }
    EXPECT_EQ(store.getString(QStringLiteral("kept")), QStringLiteral("safe"));
    // Four hostile keys and "kept" make five; more or fewer would mean that some text had acted as
    // SQL.
    EXPECT_EQ(store.keys().size(), hostile.size() + 1);
}

TEST_F(SqlitePreferenceStoreTest, AnUnusablePathThrowsAnErrorSayingWhy) {
    const QString regularFile = dir_.filePath("a file");
    // One block of bytes serves two cases: as a file standing where a folder is needed, and as a
    // file without the header that SQLite expects at the start of a database.
    const QByteArray notADatabase(4096, 'x');
    const QString garbage = dir_.filePath("garbage.sqlite3");
    for (const QString& file : {regularFile, garbage}) {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(notADatabase);
    }
    struct Case {
        const char* name;
        QString path;
        // For the folder cases this is the part of the path that is in the way, so an error that
        // gives no place does not pass.
        QString inMessage;
    };
    std::vector<Case> cases = {
        {"folder under a regular file", regularFile + "/preferences.sqlite3", regularFile},
        {"a folder, not a file", dir_.path(), dir_.path()},
        {"not a database", garbage, QStringLiteral("not a database")},
        // Not even root may create a folder here.
        {"uncreatable folder", QStringLiteral("/proc/brantholm-nowhere/preferences.sqlite3"),
         QStringLiteral("/proc/brantholm-nowhere")},
        {"empty path", QString(), QStringLiteral("path")},
    };
    if (::geteuid() != 0) {  // root writes through any mode
        const QString locked = dir_.filePath("locked");
        ASSERT_TRUE(QDir().mkpath(locked));
        // 0500 allows listing and entering the folder but not creating anything in it, so making
        // "sub" fails.
        ASSERT_EQ(::chmod(QFile::encodeName(locked).constData(), 0500), 0);
        cases.push_back({"read-only folder", locked + "/sub/preferences.sqlite3", locked});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<QString> error = errorOf([&] { SqlitePreferenceStore store(c.path); });
        ASSERT_TRUE(error.has_value());
        EXPECT_TRUE(error->contains(c.inMessage)) << error->toStdString();
    }
    // Refusing a file that is not ours must not have written into it.
    QFile f(garbage);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The content must be the same 4096 bytes as before, which rules out a header written at the
    // start as well as anything appended.
    EXPECT_EQ(f.readAll(), notADatabase);
}

// Bytes that are not UTF-8 (a hand edit, another program) read the same through both forms,
// and the UTF-8 form never writes such bytes: the stored value is what setString would store.
TEST_F(SqlitePreferenceStoreTest, BytesThatAreNotUtf8ReadAndWriteAsTheirText) {
    { SqlitePreferenceStore create(path()); }
    {
        RawDatabase raw(path());
        // The bytes are a, FF, b and C3: FF never occurs in UTF-8, and C3 opens a two-byte
        // character that is cut off by the end. The CAST stores them as text without checking
        // them.
        raw.exec("INSERT INTO preferences VALUES ('edited', 0, CAST(X'61FF62C3' AS TEXT), NULL)");
    }
    SqlitePreferenceStore store(path());
    const std::optional<QString> text = store.getString(QStringLiteral("edited"));
    ASSERT_TRUE(text.has_value());
    // The UTF-8 form must return the decoded text encoded again, with replacement characters in
    // place of the invalid bytes, and not the raw bytes of the row.
    EXPECT_EQ(store.getUtf8(QStringLiteral("edited")), text->toStdString());

    // C0 AF is an overlong form that UTF-8 forbids. The length of 4 is given explicitly and counts
    // x, the two bytes and y; the second escape ends at y because that is not a hexadecimal digit.
    const std::string bad("x\xC0\xAFy", 4);
    store.setUtf8(QStringLiteral("written"), bad);
    store.setString(QStringLiteral("expected"), QString::fromUtf8(bad.data(), 4));
    EXPECT_EQ(store.getUtf8(QStringLiteral("written")), store.getUtf8(QStringLiteral("expected")));
    RawDatabase raw(path());
    // Compares the bytes in the table itself. The getters decode what they read, so they could
    // return equal texts for rows that differ.
    EXPECT_EQ(raw.firstText("SELECT hex(text_value) FROM preferences WHERE key = 'written'"),
              raw.firstText("SELECT hex(text_value) FROM preferences WHERE key = 'expected'"));
}

TEST_F(SqlitePreferenceStoreTest, ARowThisVersionCannotReadIsReportedNotGuessed) {
    { SqlitePreferenceStore create(path()); }
    {
        RawDatabase raw(path());
        // The table accepts all four rows, so it is the store that has to notice them: 7 is no
        // known kind, kind 0 needs a text, kind 1 needs an integer, and kind 2 allows only 0 or 1
        // as its integer.
        raw.exec(
            "INSERT INTO preferences VALUES"
            " ('future kind', 7, 'x', NULL),"
            " ('text without text', 0, NULL, 5),"
            " ('integer without number', 1, 'x', NULL),"
            " ('boolean of five', 2, NULL, 5)");
    }
    SqlitePreferenceStore store(path());
    for (const char* key :
         {"future kind", "text without text", "integer without number", "boolean of five"}) {
        // kindOf must check the value as well as the kind column. For "text without text" the
        // column alone holds a valid 0, and trusting it would report a text that cannot be read.
        const std::optional<QString> error = errorOf([&] { store.kindOf(key); });
        ASSERT_TRUE(error.has_value()) << key;
        EXPECT_TRUE(error->contains(QString::fromUtf8(key))) << error->toStdString();
    }
    EXPECT_TRUE(errorOf([&] { store.getBool(QStringLiteral("boolean of five")); }).has_value());
}

TEST_F(SqlitePreferenceStoreTest, DefaultPathFollowsTheDataHomeAndIsNoneWithoutOne) {
    const QByteArray home = qgetenv("HOME");
    const QByteArray dataHome = qgetenv("XDG_DATA_HOME");
    // qgetenv returns an empty array both for an unset variable and for an empty one, so whether
    // each was set is kept separately in order to restore exactly the earlier state.
    const bool homeSet = qEnvironmentVariableIsSet("HOME");
    const bool dataHomeSet = qEnvironmentVariableIsSet("XDG_DATA_HOME");
    // Kept in a named variable because the first case stores its constData() pointer, which has to
    // stay valid throughout the loop.
    const QByteArray dir = QFile::encodeName(dir_.path());
    struct Case {
        const char* what;
        const char* home;      // nullptr: unset
        const char* dataHome;  // nullptr: unset
        QString database;
        QString record;
    };
    const Case cases[] = {
        {"XDG_DATA_HOME first", "/home/u", dir.constData(),
         dir_.path() + "/Brantholm/preferences.sqlite3", dir_.path() + "/Brantholm/crash-record"},
        {"else under HOME", "/home/u", nullptr,
         "/home/u/.local/share/Brantholm/preferences.sqlite3",
         "/home/u/.local/share/Brantholm/crash-record"},
        // Not "/.local/share/Brantholm" at the root of the file system.
        {"neither: none", nullptr, nullptr, QString(), QString()},
        {"both empty: none", "", "", QString(), QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A null pointer removes the variable and "" sets it to an empty value; the last two cases
        // differ only in this and must both give no path.
        c.home ? qputenv("HOME", c.home) : qunsetenv("HOME");
        c.dataHome ? qputenv("XDG_DATA_HOME", c.dataHome) : qunsetenv("XDG_DATA_HOME");
        const QString database = SqlitePreferenceStore::defaultPath();
        EXPECT_EQ(database.toStdString(), c.database.toStdString());
        // The crash record must follow the same choice of folder as the database, so both are
        // checked under each environment.
        EXPECT_EQ(app::CrashRecorder::defaultPath().toStdString(), c.record.toStdString());
        // Opened only when no path came back: a wrong one could be at the root of the system.
        if (c.database.isEmpty() && database.isEmpty()) {
            // The constructor has to refuse the empty path and name both variables, so the user
            // learns what is missing from the environment.
            const std::optional<QString> error =
                errorOf([&] { SqlitePreferenceStore store(database); });
            ASSERT_TRUE(error.has_value());
            EXPECT_TRUE(error->contains(QStringLiteral("neither XDG_DATA_HOME nor HOME is set")))
                << error->toStdString();
        }
    }
    homeSet ? qputenv("HOME", home) : qunsetenv("HOME");
    dataHomeSet ? qputenv("XDG_DATA_HOME", dataHome) : qunsetenv("XDG_DATA_HOME");
}

// Checks the test double itself. Tests that inject failures depend on a refused write leaving the
// values, the key list and writeCount() as they were.
TEST(MemoryPreferenceStoreTest, InjectedFailuresThrowAndChangeNothing) {
    testsupport::MemoryPreferenceStore store;
    store.setString(QStringLiteral("k"), QStringLiteral("v"));
    EXPECT_EQ(store.writeCount(), 1);

    store.failWrites(true);
    EXPECT_THROW(store.setString(QStringLiteral("k"), QStringLiteral("w")), PreferenceStoreError);
    EXPECT_THROW(store.setInt(QStringLiteral("n"), 1), PreferenceStoreError);
    EXPECT_THROW(store.remove(QStringLiteral("k")), PreferenceStoreError);
    // Still 1 after three refused calls: only writes that took effect are counted. The successful
    // setBool further down brings it to 2.
    EXPECT_EQ(store.writeCount(), 1);
    EXPECT_EQ(store.getString(QStringLiteral("k")), QStringLiteral("v"));
    EXPECT_EQ(store.keys(), QStringList{"k"});

    store.failWrites(false);
    // The two switches are independent. With writes allowed and reads failing, kindOf and keys
    // must throw just as the getter does.
    store.failReads(true);
    EXPECT_THROW(store.getString(QStringLiteral("k")), PreferenceStoreError);
    EXPECT_THROW(store.kindOf(QStringLiteral("k")), PreferenceStoreError);
    EXPECT_THROW(store.keys(), PreferenceStoreError);
    store.setBool(QStringLiteral("b"), true);  // writes still work
    EXPECT_EQ(store.writeCount(), 2);

    store.failReads(false);
    EXPECT_EQ(store.getBool(QStringLiteral("b")), true);
}

}  // namespace
