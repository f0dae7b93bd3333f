// Stores a lived-in installation in the program's own data folder, for the end-to-end walk of
// the whole program (tests/e2e/program_walk_test.sh):
//
//   make_walk_installation PLAN.json < key-and-pin
//
// Standard input holds the device key (Base64 of 32 bytes) and the app lock's PIN, one a line;
// they stay out of the command line, where every process could read them. Written through the
// program's own stores, to the preference store under XDG_DATA_HOME:
// - a vault of four categories whose passwords are weak ("123456", "abc", an empty one),
//   reused ("Summer2019!" three times) and old (changed years ago), beside strong ones;
// - four authenticator accounts, three of them linked to vault entries (both sides of the link);
// - the PIN's set-up flag, and no unlock time, so the next start asks for the PIN.
// The key and the PIN themselves belong in the desktop's keyring, which the caller fills
// (secret-tool). The entries and accounts come from PLAN.json (tests/e2e/walk_installation.json),
// which the walk reads too for the passwords and secrets it expects, so the two cannot drift
// apart.
#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstdio>
#include <iostream>
#include <string>

#include "services/encryption_service.h"
#include "services/lock_service.h"
#include "services/sqlite_preference_store.h"
#include "services/totp_store.h"
#include "services/vault_repository.h"
#include "support/app/memory_secure_storage.h"
#include "support/app/run_task.h"

namespace {

// "days ago" in the stored form of an entry's time (local, microseconds).
std::string DaysAgo(int days) {
    return QDateTime::currentDateTime()
        .addDays(-days)
        .toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz000"))
        .toStdString();
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    std::string key;
    std::string pin;
    if (argc != 2 || !std::getline(std::cin, key) || !std::getline(std::cin, pin)) {
        std::fprintf(stderr,
                     "usage: make_walk_installation walk_installation.json < key-and-pin\n");
        return 2;
    }
    QFile file(QString::fromLocal8Bit(argv[1]));
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "make_walk_installation: cannot read %s\n", argv[1]);
        return 2;
    }
    const QJsonObject plan = QJsonDocument::fromJson(file.readAll()).object();
    try {
        app::SqlitePreferenceStore prefs(app::SqlitePreferenceStore::defaultPath());
        testsupport::MemorySecureStorage secure;
        secure.values.insert(QStringLiteral("vault_aes_key"), QString::fromStdString(key));
        app::PreferenceStore::setInstance(&prefs);
        app::SecureStorage::setInstance(&secure);

        const app::SecretBuffer deviceKey =
            testsupport::runTask(app::EncryptionService::loadVaultKey());
        app::VaultCipher cipher(deviceKey);
        app::VaultData vault;
        for (const QJsonValue& c : plan.value(QStringLiteral("categories")).toArray()) {
            const QJsonObject category = c.toObject();
            app::VaultCategory stored{
                category.value(QStringLiteral("name")).toString().toStdString(), {}};
            for (const QJsonValue& e : category.value(QStringLiteral("entries")).toArray()) {
                const QJsonObject entry = e.toObject();
                app::VaultEntry row;
                row.set("title", entry.value(QStringLiteral("title")).toString().toStdString());
                const QString password = entry.value(QStringLiteral("password")).toString();
                row.set("password",
                        password.isEmpty()
                            ? std::string()
                            : cipher.encrypt(app::SecureBytes::fromUtf8(password)).toStdString());
                row.set("description",
                        entry.value(QStringLiteral("description")).toString().toStdString());
                row.set("updatedTime", DaysAgo(entry.value(QStringLiteral("daysAgo")).toInt()));
                stored.entries.push_back(std::move(row));
            }
            vault.categories.push_back(std::move(stored));
        }
        const app::VaultSaveResult saved = app::VaultRepository::instance().save(vault);
        if (!saved.ok()) {
            std::fprintf(stderr, "make_walk_installation: the vault was not stored: %s\n",
                         qPrintable(saved.error));
            return 1;
        }

        // Added oldest first: the store keeps the newest first, as the plan lists them.
        const QJsonArray accounts = plan.value(QStringLiteral("accounts")).toArray();
        for (qsizetype i = accounts.size() - 1; i >= 0; --i) {
            const QJsonObject account = accounts[i].toObject();
            app::TotpAccountDraft draft;
            draft.issuer = account.value(QStringLiteral("issuer")).toString();
            draft.label = account.value(QStringLiteral("label")).toString();
            draft.secret = account.value(QStringLiteral("secret")).toString();
            const app::TotpItem item =
                testsupport::runTask(app::TotpStore::addFromDraft(std::move(draft)));
            const QJsonObject link = account.value(QStringLiteral("link")).toObject();
            if (!link.isEmpty()) {
                testsupport::runTask(app::TotpStore::linkToVault(
                    link.value(QStringLiteral("category")).toString(),
                    link.value(QStringLiteral("title")).toString(), item.id));
            }
        }

        if (!testsupport::runTask(app::LockService::setLockPassword(QString::fromStdString(pin)))) {
            std::fprintf(stderr, "make_walk_installation: the PIN is not six digits\n");
            return 1;
        }
        // No unlock on record: the start asks for the PIN.
        prefs.remove(QString::fromLatin1(app::LockService::kLastUnlockTimeKey));
        app::SecureStorage::setInstance(nullptr);
        app::PreferenceStore::setInstance(nullptr);
        std::printf("make_walk_installation: %zu entries and %lld accounts stored in %s\n",
                    vault.entryCount(), static_cast<long long>(accounts.size()),
                    qPrintable(prefs.location()));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "make_walk_installation: %s\n", e.what());
        return 1;
    }
    return 0;
}
