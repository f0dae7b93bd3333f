#include "widgets/localization_scope.h"

#include <QApplication>
#include <QEvent>
#include <QLibraryInfo>
#include <QLocale>
#include <QPointer>
#include <stdexcept>
#include <vector>

namespace app {

namespace {

// The retranslation under way: the event being delivered and the widget it is delivered to.
struct Walk {
    const QEvent* event = nullptr;
    const QObject* target = nullptr;
};
Walk g_walk;

// A widget that gets a LanguageChange hands that same event on to its children, from a copy of
// its child list taken before any of them runs. The walk reaches every widget itself, so the
// hand-on of its event to other widgets is stopped (objects that are not widgets still get it).
class HandOnStop : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override {
        return event == g_walk.event && watched != g_walk.target && watched->isWidgetType();
    }
};

}  // namespace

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
    const bool hadToolkitTexts = static_cast<bool>(toolkitTexts_);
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
    if (hadToolkitTexts || toolkitTexts_) {
        // The toolkit's echo of this change is posted now; it is retranslated below already.
        toolkitEchoPending_ = true;
        QPointer<LocalizationScope> self(this);
        QMetaObject::invokeMethod(
            this,
            [self]() {
                if (self) {
                    self->toolkitEchoPending_ = false;
                }
            },
            Qt::QueuedConnection);
    }
    if (changed) {
        retranslateAll();
        emit localeChanged();
    }
}

bool LocalizationScope::event(QEvent* event) {
    if (event->type() == QEvent::LanguageChange && event != g_walk.event) {
        // From the toolkit, not from a walk of an enclosing scope.
        changeEvent(event);
        if (!toolkitEchoPending_) {
            retranslateAll();
        }
        return true;
    }
    return QWidget::event(event);
}

void LocalizationScope::retranslateAll() {
    // Taken before the first widget runs, parents before children; a widget deleted by one that
    // ran before it is passed over.
    const QList<QWidget*> found = findChildren<QWidget*>();
    const std::vector<QPointer<QWidget>> widgets(found.cbegin(), found.cend());
    QEvent event(QEvent::LanguageChange);
    HandOnStop stop;
    QCoreApplication::instance()->installEventFilter(&stop);
    const Walk outer = g_walk;
    struct Restore {
        Walk outer;
        HandOnStop* stop;
        ~Restore() {
            g_walk = outer;
            QCoreApplication::instance()->removeEventFilter(stop);
        }
    } restore{outer, &stop};
    for (const QPointer<QWidget>& widget : widgets) {
        if (!widget) {
            continue;
        }
        g_walk = Walk{&event, widget.data()};
        QCoreApplication::sendEvent(widget.data(), &event);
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
