#include "runner/linux/compose_table.h"

#include <QtGui/private/qguiapplication_p.h>
#include <qpa/qplatforminputcontext.h>
#include <qpa/qplatformintegration.h>
#include <QGuiApplication>
#include <QInputMethodQueryEvent>
#include <QKeyEvent>
#include <QTimer>
#include <memory>

namespace runner {

namespace {

// The X keysym of the left Shift key (XK_Shift_L).
constexpr quint32 kLeftShiftKeysym = 0xffe1;

QPlatformInputContext* PlatformInputContext() {
    QPlatformIntegration* integration = QGuiApplicationPrivate::platformIntegration();
    return integration ? integration->inputContext() : nullptr;
}

bool IsCompose(const QPlatformInputContext* context) {
    return context && qstrcmp(context->metaObject()->className(), "QComposeInputContext") == 0;
}

}  // namespace

bool TakesText(QObject* object) {
    if (!object) {
        return false;
    }
    QInputMethodQueryEvent query(Qt::ImEnabled);
    QCoreApplication::sendEvent(object, &query);
    return query.value(Qt::ImEnabled).toBool();
}

bool LoadComposeTable(QPlatformInputContext* context) {
    if (!IsCompose(context) || !TakesText(QGuiApplication::focusObject())) {
        return false;
    }
    QKeyEvent shift(QEvent::KeyPress, Qt::Key_Shift, Qt::NoModifier, 0, kLeftShiftKeysym, 0);
    context->filterEvent(&shift);
    return true;
}

void LoadComposeTableAtFirstTextFocus() {
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (!app || !IsCompose(PlatformInputContext())) {
        return;
    }
    struct State {
        QMetaObject::Connection focus;
        bool waiting = false;
    };
    auto state = std::make_shared<State>();
    // Once the posted events are through, among them the frame that shows the focus. By then
    // the focus may have moved on: the next text field to take it tries again.
    const auto loadLater = [state]() {
        state->waiting = false;
        if (LoadComposeTable(PlatformInputContext())) {
            QObject::disconnect(state->focus);
        }
    };
    const auto focusChanged = [state, loadLater](QObject* focused) {
        if (!state->waiting && TakesText(focused)) {
            state->waiting = true;
            QTimer::singleShot(0, qApp, loadLater);
        }
    };
    state->focus = QObject::connect(app, &QGuiApplication::focusObjectChanged, app, focusChanged);
}

}  // namespace runner
