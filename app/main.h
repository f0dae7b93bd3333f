// The module's entry and its root view.
#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <optional>

namespace app {

// Start-up in order, each step complete before the next; ends by handing MyApp to the engine.
QCoro::Task<> main(QStringList args);

// Runs main; when an error ends it, the window shows why instead of MyApp.
QCoro::Task<> runMain(QStringList args);

// The root view. For now a plain frame with the product's name; the navigation shell takes
// its place as the screens arrive.
class MyApp : public QWidget {
public:
    explicit MyApp(std::optional<QString> initialLocale, QWidget* parent = nullptr);
    const std::optional<QString>& initialLocale() const { return initialLocale_; }

private:
    std::optional<QString> initialLocale_;
};

}  // namespace app
