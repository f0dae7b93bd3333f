// The module's folders stack up: utils and models at the bottom, services on them, page models
// on services, widgets and pages on top. An include that points up ties a lower folder to what
// is built on it (a record that stores itself, a widget that builds a page), so it fails here.
#include <gtest/gtest.h>

#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QStringList>
#include <optional>

namespace {

struct Rule {
    QString folder;         // a top folder of app/
    QStringList forbidden;  // top folders it must not include
};

// What each folder may not include. Folders of app_core (config, models, services, page_models,
// utils, l10n) never include the screens.
const std::vector<Rule>& Rules() {
    static const QStringList kScreens = {"widgets", "pages", "theme"};
    static const std::vector<Rule> rules = {
        {"utils", QStringList{"models", "services", "page_models", "config", "l10n"} + kScreens},
        {"models", QStringList{"services", "page_models", "config"} + kScreens},
        {"config", QStringList{"services", "page_models"} + kScreens},
        {"l10n", QStringList{"services", "page_models"} + kScreens},
        {"services", QStringList{"page_models"} + kScreens},
        {"page_models", kScreens},
        {"widgets", {"pages"}},
    };
    return rules;
}

// The top folder of an app/ path ("models/vo/x.h" -> "models"); none for a file at the top.
std::optional<QString> TopFolder(const QString& path) {
    const qsizetype slash = path.indexOf(QLatin1Char('/'));
    if (slash <= 0) {
        return std::nullopt;
    }
    return path.left(slash);
}

// The up-pointing include of `file` (a path under app/) naming `included`, if it is one.
bool GoesUp(const QString& file, const QString& included) {
    const std::optional<QString> from = TopFolder(file);
    const std::optional<QString> to = TopFolder(included);
    if (!from || !to) {
        return false;
    }
    for (const Rule& rule : Rules()) {
        if (rule.folder == *from) {
            return rule.forbidden.contains(*to);
        }
    }
    return false;
}

TEST(IncludeDirectionTest, TheRuleRefusesPlantedUpwardIncludes) {
    struct Case {
        const char* file;
        const char* include;
        bool up;
    };
    const Case cases[] = {
        {"models/account.cpp", "services/secure_storage.h", true},
        {"models/vo/settings/settings_vo.cpp", "services/preference_store.h", true},
        {"utils/app_locale.cpp", "services/preference_store.h", true},
        {"widgets/sidebar.cpp", "pages/login_page.h", true},
        {"services/clipboard_service.cpp", "widgets/system_clipboard.h", true},
        {"services/x.cpp", "page_models/vault_page_model.h", true},
        {"page_models/vault_page_model.cpp", "widgets/vault_entry_item.h", true},
        {"models/totp_item.cpp", "utils/clock.h", false},
        {"services/account_store.cpp", "models/account.h", false},
        {"page_models/vault_page_model.cpp", "services/vault_repository.h", false},
        {"widgets/vault_header.cpp", "services/account_store.h", false},
        {"pages/vault_page.cpp", "widgets/vault_header.h", false},
        {"main.cpp", "pages/main_navigation.h", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " includes " + c.include);
        EXPECT_EQ(GoesUp(QString::fromLatin1(c.file), QString::fromLatin1(c.include)), c.up);
    }
}

TEST(IncludeDirectionTest, NoSourceOfTheModuleIncludesUpwards) {
    const QString root = QStringLiteral(SOURCE_DIR "/app/");
    static const QRegularExpression include(QStringLiteral(R"re(^\s*#\s*include\s*"([^"]+)")re"),
                                            QRegularExpression::MultilineOption);
    QStringList found;
    int files = 0;
    QDirIterator it(root, {"*.h", "*.cpp"}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString relative = path.mid(root.size());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
        ++files;
        const QString text = QString::fromUtf8(file.readAll());
        QRegularExpressionMatchIterator matches = include.globalMatch(text);
        while (matches.hasNext()) {
            const QString included = matches.next().captured(1);
            if (GoesUp(relative, included)) {
                found.append(relative + " -> " + included);
            }
        }
    }
    EXPECT_GT(files, 100) << "the module's sources were not found under " << root.toStdString();
    EXPECT_TRUE(found.isEmpty()) << found.join(QLatin1Char('\n')).toStdString();
}

}  // namespace
