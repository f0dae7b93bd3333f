#include "main.h"

#include <QLabel>
#include <QVBoxLayout>

#include "config/app_config.h"
#include "config/installation_settings.h"
#include "services/app_binding.h"
#include "services/mobile_uuid_service.h"
#include "utils/log.h"
#include "widgets/startup_error_view.h"

namespace app {

QCoro::Task<> main(QStringList args) {
    // 1. The binding to the engine is in place before anything else runs.
    if (!AppBinding::isInitialized()) {
        logLine(QStringLiteral("[main] started without an engine binding"));
    }
    // 2. Configuration from the command line and the environment.
    AppConfig::initialize(args);
    // 3. The device identity.
    co_await MobileUuidService::ensureInitialized();

    // 9. The root view.
    AppBinding::runApp(new MyApp(std::nullopt));
    co_return;
}

QCoro::Task<> runMain(QStringList args) {
    std::exception_ptr failure;
    try {
        co_await main(std::move(args));
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        const QString message = StartupErrorView::messageFor(failure);
        logLine(QStringLiteral("[main] start-up failed: ") + message);
        AppBinding::runApp(new StartupErrorView(message));
    }
}

MyApp::MyApp(std::optional<QString> initialLocale, QWidget* parent)
    : QWidget(parent), initialLocale_(std::move(initialLocale)) {
    setObjectName(QStringLiteral("MyApp"));
    setWindowTitle(QStringLiteral("Murelin Local"));
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, QColor(0xF5, 0xF7, 0xFA));
    setPalette(palette);

    auto* layout = new QVBoxLayout(this);
    auto* title = new QLabel(QStringLiteral("Murelin Local"), this);
    title->setObjectName(QStringLiteral("appTitle"));
    QFont font = title->font();
    font.setPointSizeF(font.pointSizeF() * 2.0);
    font.setWeight(QFont::DemiBold);
    title->setFont(font);
    title->setAlignment(Qt::AlignCenter);
    title->setStyleSheet(QStringLiteral("color: #4285F4;"));
    layout->addStretch(1);
    layout->addWidget(title);
    layout->addStretch(1);
}

}  // namespace app
