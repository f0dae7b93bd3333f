#include "widgets/localization_scope.h"

#include <QApplication>
#include <QEvent>
#include <QLibraryInfo>
#include <QLocale>
#include <stdexcept>

namespace app {

LocalizationScope::LocalizationScope(const AppLocale& locale, QWidget* parent) : QWidget(parent) {
    setScopeLocale(locale);
}

LocalizationScope::~LocalizationScope() {
    if (toolkitTexts_) {
        QCoreApplication::removeTranslator(toolkitTexts_.get());
    }
}

bool LocalizationScope::isRightToLeft(const AppLocale& locale) {
    return canonicalLanguageCode(locale.language) == QLatin1String("ar");
}

void LocalizationScope::setScopeLocale(const AppLocale& locale) {
    const bool changed = !table_ || !(locale_ == locale);
    table_ = appLocalizationsDelegate().load(locale);
    locale_ = locale;

    const Qt::LayoutDirection direction = isRightToLeft(locale) ? Qt::RightToLeft : Qt::LeftToRight;
    setLayoutDirection(direction);
    // Dialogs are windows of their own and take the application's direction.
    QGuiApplication::setLayoutDirection(direction);

    // The toolkit's own texts (standard buttons, context menus) in the same language, where the
    // system has them.
    if (toolkitTexts_) {
        QCoreApplication::removeTranslator(toolkitTexts_.get());
        toolkitTexts_.reset();
    }
    auto translator = std::make_unique<QTranslator>();
    const QLocale qtLocale(locale.toString());
    if (translator->load(qtLocale, QStringLiteral("qtbase"), QStringLiteral("_"),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        QCoreApplication::installTranslator(translator.get());
        toolkitTexts_ = std::move(translator);
    }
    if (changed) {
        retranslateAll();
        emit localeChanged();
    }
}

void LocalizationScope::retranslateAll() {
    QList<QWidget*> widgets = findChildren<QWidget*>();
    for (QWidget* widget : widgets) {
        QEvent event(QEvent::LanguageChange);
        QCoreApplication::sendEvent(widget, &event);
    }
}

const LocalizationScope* LocalizationScope::find(const QWidget* widget) {
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        if (const auto* scope = qobject_cast<const LocalizationScope*>(w)) {
            return scope;
        }
    }
    return nullptr;
}

const AppLocalizations& LocalizationScope::of(const QWidget* widget) {
    if (const LocalizationScope* scope = find(widget)) {
        return scope->table();
    }
    throw std::logic_error("AppLocalizations.of called outside a localization scope");
}

}  // namespace app
