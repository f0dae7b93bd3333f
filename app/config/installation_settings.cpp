/*
 * Turns a small JSON file into one cached set of settings. load() checks that the file opens and
 * is not too large, parse() checks the contents and fills the values, and current() runs both on
 * first use. The result stays in a single slot until setCurrent() replaces it.
 */
#include "config/installation_settings.h"

#include <QCoreApplication>
#include <QFile>
#include <nlohmann/json.hpp>

namespace app {

namespace {

std::optional<InstallationSettings>& Slot() {
    static std::optional<InstallationSettings> settings;
    return settings;
}

}  // namespace

std::optional<InstallationSettings> InstallationSettings::parse(const QByteArray& json,
                                                                QString* error) {
    // The last argument turns exceptions off, so broken JSON gives a discarded value that the next
    // check catches.
    nlohmann::ordered_json doc = nlohmann::ordered_json::parse(
        json.constData(), json.constData() + json.size(), nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) {
        if (error) {
            *error = QStringLiteral("the installation settings are not a JSON object");
        }
        return std::nullopt;
    }
    InstallationSettings out;
    struct Field {
        const char* name;
        QString* target;
    };
    // The pointers aim into out. A new setting needs a row here, or its member in the file is
    // ignored like any unknown one.
    const Field fields[] = {
        {"googleClientId", &out.googleClientId},
        {"googleClientSecret", &out.googleClientSecret},
        {"appSecret", &out.appSecret},
        {"sentryDsn", &out.sentryDsn},
        {"webHost", &out.webHost},
        {"supportEmail", &out.supportEmail},
        {"contactPage", &out.contactPage},
        {"accountServer", &out.accountServer},
    };
    for (const Field& field : fields) {
        auto it = doc.find(field.name);
        // A missing member leaves its text empty, but a null or a number is refused below.
        if (it == doc.end()) {
            continue;
        }
        if (!it->is_string()) {
            if (error) {
                *error = QStringLiteral("the installation setting \"%1\" is not a text")
                             .arg(QString::fromLatin1(field.name));
            }
            return std::nullopt;
        }
        *field.target = QString::fromStdString(it->get<std::string>());
    }
    return out;
}

std::optional<InstallationSettings> InstallationSettings::load(const QString& path,
                                                               QString* error) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error) {
            *error = QStringLiteral("the installation settings could not be read: %1")
                         .arg(file.errorString());
        }
        return std::nullopt;
    }
    if (file.size() > kMaxFileSize) {
        if (error) {
            *error = QStringLiteral("the installation settings file is too large");
        }
        return std::nullopt;
    }
    // Asks for at most 65537 bytes, whatever size was reported above; a file of exactly 65536
    // passes.
    return parse(file.read(kMaxFileSize + 1), error);
}

const InstallationSettings& InstallationSettings::current() {
    auto& slot = Slot();
    if (!slot) {
        std::optional<InstallationSettings> loaded;
        // The path needs an application object. Without one, or when loading fails, empty values
        // are stored and later calls do not try the file again.
        if (QCoreApplication::instance()) {
            loaded = load(QCoreApplication::applicationDirPath() + "/data/" + kFileName, nullptr);
        }
        slot = loaded.value_or(InstallationSettings{});
    }
    return *slot;
}

void InstallationSettings::setCurrent(const InstallationSettings& settings) {
    Slot() = settings;
}

}  // namespace app
