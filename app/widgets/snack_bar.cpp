/*
 * Shows one message at a time near the bottom of a window. The static show finds the host window,
 * dismisses the bar showing there and creates a new one, which starts its own timer, places itself
 * and filters the window's events to stay centred and on top. Timeout and replacement both end in
 * dismiss, which hides the bar at once and leaves its deletion to the event loop.
 */
#include "widgets/snack_bar.h"

#include <QEvent>

#include "theme/app_theme.h"
#include "widgets/overlay_host.h"

namespace app {

namespace {

QColor Background(SnackBar::Kind kind) {
    const AppTheme& theme = AppTheme::lightTheme();
    switch (kind) {
        case SnackBar::Kind::Error:
            return theme.error;
        case SnackBar::Kind::Success:
            return theme.success;
        case SnackBar::Kind::Warning:
            return theme.warning;
        case SnackBar::Kind::Plain:
            break;
    }
    return QColor(0x32, 0x36, 0x3D);
}

}  // namespace

SnackBar::SnackBar(QWidget* window, const QString& text, std::chrono::milliseconds duration,
                   Kind kind)
    : QLabel(text, window), window_(window), duration_(duration), kind_(kind) {
    setObjectName(QStringLiteral("SnackBar"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_StyledBackground, true);
    setStyleSheet(
        QStringLiteral("QLabel#SnackBar { background: %1; color: white; padding: 12px 20px;"
                       " border-radius: 8px; font-size: 14px; }")
            .arg(Background(kind).name()));
    window->installEventFilter(this);
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, &SnackBar::dismiss);
    timer_.start(duration);
    // Placed before it is shown, so the bar does not appear at a default position first; raise()
    // then lifts it over the window's existing children.
    place();
    QLabel::show();
    raise();
}

SnackBar* SnackBar::show(QWidget* context, const QString& text, std::chrono::milliseconds duration,
                         Kind kind) {
    if (!context) {
        return nullptr;
    }
    QWidget* window = overlayHostFor(context);
    if (SnackBar* old = current(window)) {
        old->dismiss();
    }
    return new SnackBar(window, text, duration, kind);
}

SnackBar* SnackBar::current(const QWidget* widget) {
    if (!widget) {
        return nullptr;
    }
    for (SnackBar* bar :
         overlayHostFor(widget)->findChildren<SnackBar*>(QString(), Qt::FindDirectChildrenOnly)) {
        // A dismissed bar remains a child of the window until the event loop deletes it, so hidden
        // ones are passed over.
        if (bar->window_ && !bar->isHidden()) {
            return bar;
        }
    }
    return nullptr;
}

void SnackBar::dismiss() {
    timer_.stop();
    hide();
    deleteLater();
}

bool SnackBar::eventFilter(QObject* watched, QEvent* event) {
    if (watched == window_ && event->type() == QEvent::Resize) {
        place();
    } else if (watched == window_ && event->type() == QEvent::ChildAdded) {
        // Dialogs opened later stay under the message.
        QMetaObject::invokeMethod(
            this, [this]() { raise(); }, Qt::QueuedConnection);
    }
    return false;
}

void SnackBar::place() {
    if (!window_) {
        return;
    }
    // As wide as the message on one line; a message longer than 560 px, or than the window less
    // its margins, wraps at that width, between words. The toolkit's own hint for a wrapping
    // label is a narrow box that would break even a short sentence.
    const int cap = std::min(560, std::max(120, window_->width() - 32));
    setMaximumWidth(cap);
    // Wrapping is switched off before measuring, so a bar that wrapped in a narrow window returns
    // to one line when the window grows.
    setWordWrap(false);
    QSize size = sizeHint();
    if (size.width() > cap) {
        setWordWrap(true);
        size = QSize(cap, heightForWidth(cap));
    }
    resize(size);
    move((window_->width() - size.width()) / 2, window_->height() - size.height() - 24);
}

}  // namespace app
