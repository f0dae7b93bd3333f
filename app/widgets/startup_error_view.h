// What the window shows when start-up could not finish: the reason, in plain words, instead of
// a window that never appears.
#pragma once

#include <QString>
#include <QWidget>
#include <exception>

namespace app {

class StartupErrorView : public QWidget {
public:
    explicit StartupErrorView(const QString& message, QWidget* parent = nullptr);

    // The message for an error that ended start-up.
    static QString messageFor(std::exception_ptr error);
};

}  // namespace app
