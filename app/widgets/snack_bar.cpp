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
    setWordWrap(true);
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
    const int maxWidth = std::min(560, std::max(120, window_->width() - 32));
    setMaximumWidth(maxWidth);
    adjustSize();
    const QSize size(std::min(maxWidth, sizeHint().width()),
                     heightForWidth(std::min(maxWidth, sizeHint().width())));
    const QSize fitted(size.width(), std::max(size.height(), sizeHint().height()));
    resize(fitted);
    move((window_->width() - fitted.width()) / 2, window_->height() - fitted.height() - 24);
}

}  // namespace app
