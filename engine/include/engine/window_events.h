// Events that native plugins post to the program's top-level window.
#pragma once

#include <QEvent>

namespace engine {

// Posted by the tray plugin to the top-level window when its icon is used, so that the window
// can react before the event reaches the engine and the plugins.
class TrayIconEvent : public QEvent {
public:
    enum class Action { kLeftButtonUp, kRightButtonUp, kDoubleClick, kMiddleClick };
    static QEvent::Type eventType() {
        static const int type = QEvent::registerEventType();
        return static_cast<QEvent::Type>(type);
    }
    explicit TrayIconEvent(Action action) : QEvent(eventType()), action_(action) {}
    Action action() const { return action_; }

private:
    Action action_;
};

}  // namespace engine
