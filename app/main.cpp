#include "main.h"

#include <QGuiApplication>
#include <QLabel>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

#include "config/app_config.h"
#include "config/installation_settings.h"
#include "l10n/l10n.h"
#include "pages/main_navigation.h"
#include "services/app_binding.h"
#include "services/app_locale_store.h"
#include "services/auto_start_service.h"
#include "services/clipboard_service.h"
#include "services/crash_record.h"
#include "services/crash_report_service.h"
#include "services/desktop_shell_service.h"
#include "services/google_sign_in.h"
#include "services/mobile_uuid_service.h"
#include "services/preference_store.h"
#include "services/sync/module_bluetooth_le_adapter.h"
#include "theme/app_theme.h"
#include "utils/detached_task.h"
#include "utils/log.h"
#include "widgets/app_update_gate.h"
#include "widgets/desktop_shell_host.h"
#include "widgets/external_link.h"
#include "widgets/lock_wrapper.h"
#include "widgets/route_stack.h"
#include "widgets/startup_error_view.h"
#include "widgets/system_clipboard.h"

namespace app {

QCoro::Task<> main(QStringList args) {
    // 1. The binding to the engine is in place before anything else runs.
    if (!AppBinding::isInitialized()) {
        logLine(QStringLiteral("[main] started without an engine binding"));
    }
    // 2. Configuration from the command line and the environment.
    AppConfig::initialize(args);
    // Copies fall back to the plain clipboard when the program's secure channel fails.
    static SystemClipboard systemClipboard;
    ClipboardService::setPlainClipboard(&systemClipboard);
    // Google sign-in opens the consent page in the user's browser (only an https address).
    InstalledAppGoogleSignIn::setDefaultBrowserOpener([](const QUrl& address) {
        return ExternalLink::open(address.toString(QUrl::FullyEncoded));
    });
    // The runner can hand over a request to end (SIGTERM) from here on, also when a later step
    // fails and the window only explains why.
    DesktopShellService::instance().listenToRunner();
    // Bluetooth advertising through the desktop's stack, whose module is loaded only when sync
    // needs it.
    ModuleBluetoothLeAdapter::install();
    // 3. The device identity.
    co_await MobileUuidService::ensureInitialized();
    // 4. The saved language.
    const std::optional<AppLocale> initialLocale = co_await loadSavedAppLocale();
    // 5. Launch at sign-in, brought in line with the user's wish before the tray shows it.
    AutoStartService& autoStart = AutoStartService::instance();
    autoStart.setAppNameSource([]() { return QGuiApplication::applicationDisplayName(); });
    co_await autoStart.initialize();
    // 6. The desktop shell: the window manager, the hot key and the tray.
    co_await DesktopShellService::instance().initialize();
    // 7. The one-time switch of the stored crash-report flag, then 8. crash reporting, as the
    // stored settings and the DSN setting allow (with a crash of an earlier run recorded in the
    // data folder).
    CrashReportService::setCrashRecordPath(CrashRecorder::defaultPath());
    co_await CrashReportService::migrateLegacyDefaultOn();
    co_await CrashReportService::instance().start();
    // Errors that nothing handled: a task that ran on its own and threw.
    setDetachedFailureHook([](const QString& what, const QString& error) {
        startDetached(CrashReportService::instance().capture(what, error),
                      QStringLiteral("Crash report"));
    });

    // 9. The root view.
    AppBinding::runApp(new MyApp(initialLocale));
    // After the root view's first frame: closes reach the desktop shell from then on.
    QTimer::singleShot(0, []() {
        startDetached(DesktopShellService::instance().ensurePreventClose(),
                      QStringLiteral("DesktopShellService.ensurePreventClose"));
    });
    co_return;
}

QCoro::Task<> runMain(QStringList args) {
    std::exception_ptr failure;
    try {
        co_await main(std::move(args));
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) {
        co_return;
    }
    const StartupErrorView::Failure why = StartupErrorView::failureFor(failure);
    const QString english = StartupErrorView::message(
        *lookupAppLocalizations(AppLocale{QStringLiteral("en"), {}, {}}), why);
    logLine(QStringLiteral("[main] start-up failed: ") + english);
    startDetached(CrashReportService::instance().capture(QStringLiteral("start-up"), english),
                  QStringLiteral("Crash report"));
    // The saved language where the preference store still answers, else the system's.
    std::optional<AppLocale> saved;
    try {
        saved = co_await loadSavedAppLocale();
    } catch (const std::exception&) {
    }
    AppBinding::runApp(new StartupErrorView(why, MyApp::resolvedLocale(saved)));
}

void showStartupRefusal(const QString& reason) {
    logLine(QStringLiteral("[main] start-up refused: ") + reason);
    AppBinding::runApp(new StartupErrorView({StartupErrorView::Failure::Kind::kOther, reason},
                                            MyApp::resolvedLocale(std::nullopt)));
}

namespace {
std::optional<AppLocale>& SystemLocaleOverride() {
    static std::optional<AppLocale> locale;
    return locale;
}
}  // namespace

void MyApp::setSystemLocaleForTesting(std::optional<AppLocale> locale) {
    SystemLocaleOverride() = std::move(locale);
}

MyApp::MyApp(std::optional<AppLocale> initialLocale, QWidget* parent)
    : LocalizationScope(resolvedLocale(initialLocale), parent),
      initialLocale_(std::move(initialLocale)),
      chosen_(initialLocale_) {
    setObjectName(QStringLiteral("MyApp"));
    setWindowTitle(QStringLiteral("Murelin Local"));
    AppTheme::apply(this);

    // The chain of wrappers, from the outside in, each holding the next as its only child.
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* gate = new AppUpdateGate(nullptr, this);
    auto* tipScope = new DesktopHideTipScope(nullptr, gate);
    auto* shellHost = new DesktopShellHost(nullptr, tipScope);
    auto* lock = new LockWrapper(nullptr, shellHost);
    // The root route stack: the navigation shell at its base; the sign-in page may take its
    // place, and whatever it shows stays inside the wrappers.
    auto* routes = new RouteStack(nullptr, lock);
    routes->push(new MainNavigation(routes));
    lock->setChild(routes);
    shellHost->setChild(lock);
    tipScope->setChild(shellHost);
    gate->setChild(tipScope);
    layout->addWidget(gate);

    if (!initialLocale_) {
        startDetached(loadLocale(), QStringLiteral("MyApp locale"));
    }
}

MyApp* MyApp::of(QWidget* widget) {
    for (QWidget* w = widget; w; w = w->parentWidget()) {
        if (auto* myApp = qobject_cast<MyApp*>(w)) {
            return myApp;
        }
    }
    return nullptr;
}

AppLocale MyApp::resolvedLocale(const std::optional<AppLocale>& chosen) {
    if (chosen) {
        return resolveLocale(chosen, supportedAppLocales());
    }
    return resolveSystemLocale(SystemLocaleOverride().value_or(systemAppLocale()),
                               supportedAppLocales());
}

void MyApp::applyChosenLocale() {
    setScopeLocale(resolvedLocale(chosen_));
}

void MyApp::setLocale(const AppLocale& locale) {
    chosen_ = locale;
    applyChosenLocale();
    // Stored after the redraw, without waiting for it.
    const QString text = locale.toString();
    QMetaObject::invokeMethod(
        this,
        [text]() {
            try {
                PreferenceStore::instance().setString(QString::fromLatin1(kAppLocaleKey), text);
            } catch (const std::exception& e) {
                logLine(QStringLiteral("[MyApp] the language could not be saved: ") +
                        QString::fromUtf8(e.what()));
            }
        },
        Qt::QueuedConnection);
}

QCoro::Task<> MyApp::loadLocale() {
    // Nothing was loaded before start-up finished: look once more.
    QPointer<MyApp> self(this);
    std::optional<AppLocale> saved;
    try {
        saved = co_await loadSavedAppLocale();
    } catch (const std::exception&) {
        co_return;  // the reload is dropped
    }
    if (self && saved && !self->chosen_) {
        self->chosen_ = saved;
        self->applyChosenLocale();
    }
}

}  // namespace app
