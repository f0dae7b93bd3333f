// The localization scope: holds the message table of the locale in force for every view below
// it, turns the layout right to left for Arabic, and retranslates every widget when the locale
// changes (they get QEvent::LanguageChange and fetch their texts anew).
//
// The retranslation reaches every widget below the scope exactly once, parents before children,
// and stays valid while widgets rebuild themselves in it: a page that deletes cards or rows while
// it is retranslated only takes them out of the walk (widgets it makes then are made in the new
// language already). A LanguageChange that the toolkit sends from outside (after its translators
// changed) is retranslated by the same walk, not by the toolkit's own hand-on to the children,
// which holds a copy of each child list while the children run.
#pragma once

#include <QTranslator>
#include <QWidget>
#include <memory>

#include "l10n/l10n.h"

namespace app {

class LocalizationScope : public QWidget {
    Q_OBJECT
public:
    // `locale` must be supported, like every later one.
    explicit LocalizationScope(const AppLocale& locale, QWidget* parent = nullptr);
    ~LocalizationScope() override;

    // `locale` must be supported (the root view resolves it first).
    void setScopeLocale(const AppLocale& locale);
    const AppLocale& scopeLocale() const { return locale_; }
    const AppLocalizations& table() const { return *table_; }

    // The table of the nearest scope above `widget`. No scope above it is a programming error:
    // throws std::logic_error (there is no fallback table).
    static const AppLocalizations& of(const QWidget* widget);
    // The nearest scope above `widget`, or null.
    static const LocalizationScope* find(const QWidget* widget);

    static bool isRightToLeft(const AppLocale& locale);

signals:
    void localeChanged();

protected:
    bool event(QEvent* event) override;

private:
    void retranslateAll();

    AppLocale locale_;
    std::unique_ptr<AppLocalizations> table_;
    std::unique_ptr<QTranslator> toolkitTexts_;
    // The toolkit answers a change of its translators with a LanguageChange posted to every
    // window; for a change made here that is already retranslated, until the queue gets there.
    bool toolkitEchoPending_ = false;
};

// The same as LocalizationScope::of.
inline const AppLocalizations& l10n(const QWidget* widget) {
    return LocalizationScope::of(widget);
}

}  // namespace app
