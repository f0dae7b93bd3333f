#include "widgets/modal_overlay.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <vector>

#include "theme/app_style.h"
#include "theme/app_theme.h"
#include "utils/one_shot.h"
#include "widgets/overlay_host.h"

namespace app {

namespace {

// Open layers, oldest first, across every window.
std::vector<QPointer<ModalOverlay>>& OpenLayers() {
    static std::vector<QPointer<ModalOverlay>> layers;
    return layers;
}

bool IsInputEvent(QEvent::Type type) {
    switch (type) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::Wheel:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
        case QEvent::Shortcut:
        case QEvent::ContextMenu:
            return true;
        default:
            return false;
    }
}

bool IsEnter(const QKeyEvent* event) {
    return event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
}

// A widget the focus can go back to.
bool CanTakeFocus(const QWidget* widget) {
    return widget && widget->isVisible() && widget->isEnabled();
}

// The first control of `view` that Tab stops at, in the order of the focus chain.
QWidget* FirstTabStop(QWidget* view) {
    for (QWidget* w = view->nextInFocusChain(); w && w != view; w = w->nextInFocusChain()) {
        if (!view->isAncestorOf(w)) {
            continue;
        }
        if ((w->focusPolicy() & Qt::TabFocus) && CanTakeFocus(w)) {
            return w;
        }
    }
    return nullptr;
}

}  // namespace

ModalOverlay::ModalOverlay(QWidget* context, Placement placement)
    : QWidget(overlayHostFor(context)),
      window_(overlayHostFor(context)),
      context_(context),
      placement_(placement),
      maxPanelWidth_(placement == Placement::Center ? 560 : 640) {
    setObjectName(QStringLiteral("ModalOverlay"));
    setAttribute(Qt::WA_NoMousePropagation);
    setFocusPolicy(Qt::StrongFocus);
    hide();

    panel_ = new QFrame(this);
    panel_->setObjectName(QStringLiteral("overlayPanel"));
    panel_->setAttribute(Qt::WA_StyledBackground, true);
    const QString radius =
        placement == Placement::Center
            ? QStringLiteral("border-radius: 16px;")
            : QStringLiteral("border-top-left-radius: 16px; border-top-right-radius: 16px;");
    panel_->setStyleSheet(
        QStringLiteral("QFrame#overlayPanel { background: white; %1 }").arg(radius));
    panelLayout_ = new QVBoxLayout(panel_);
    panelLayout_->setContentsMargins(24, 20, 24, 16);
    panelLayout_->setSpacing(12);
}

ModalOverlay::~ModalOverlay() {
    std::erase_if(OpenLayers(),
                  [this](const QPointer<ModalOverlay>& p) { return !p || p == this; });
    if (!finished_) {
        finished_ = true;
        emit finished(0);
    }
}

void ModalOverlay::setMaximumPanelWidth(int width) {
    maxPanelWidth_ = width;
    cover();
}

void ModalOverlay::open() {
    if (!window_ || finished_) {
        return;
    }
    // The focus at the moment of opening is where it goes back to when the layer closes. The
    // window's own record is read, so a layer that opens while the window is in the background
    // still finds it.
    QWidget* focused = window_->window()->focusWidget();
    if (focused && (focused == window_ || window_->isAncestorOf(focused)) && !owns(focused)) {
        opener_ = focused;
    }
    // Every open layer watches the input; only the topmost one of a window acts on it.
    qApp->installEventFilter(this);
    OpenLayers().emplace_back(this);
    window_->installEventFilter(this);
    cover();
    show();
    raise();
    focusPanel();
}

void ModalOverlay::done(int result) {
    if (finished_) {
        return;
    }
    finished_ = true;
    auto& layers = OpenLayers();
    std::erase_if(layers, [this](const QPointer<ModalOverlay>& p) { return !p || p == this; });
    qApp->removeEventFilter(this);
    giveFocusBack();
    hide();
    emit finished(result);
    deleteLater();
}

QCoro::Task<int> ModalOverlay::exec() {
    if (!isVisible() && !finished_) {
        open();
    }
    if (finished_) {
        co_return 0;
    }
    // The wait outlives the layer: a layer destroyed with its window still ends it.
    OneShot<int> wait;
    connect(this, &ModalOverlay::finished, [wait](int result) { wait.finish(result); });
    const int result = co_await wait;
    co_return result;
}

ModalOverlay* ModalOverlay::topmost(const QWidget* widget) {
    const QWidget* window = overlayHostFor(widget);
    const auto& layers = OpenLayers();
    for (auto it = layers.rbegin(); it != layers.rend(); ++it) {
        if (*it && !(*it)->finished_ && (!window || (*it)->window_ == window)) {
            return *it;
        }
    }
    return nullptr;
}

void ModalOverlay::cover() {
    if (!window_) {
        return;
    }
    setGeometry(window_->rect());
    const int margin = placement_ == Placement::Center ? 24 : 0;
    const int width = std::min(maxPanelWidth_, std::max(0, this->width() - 2 * margin));
    panel_->setFixedWidth(width);
    const int maxHeight = std::max(0, height() - (placement_ == Placement::Center ? 48 : 32));
    panel_->setMaximumHeight(maxHeight);
    panel_->adjustSize();
    // Wrapped texts need the height of the width the panel got, not of the width their size
    // hint guessed: more lines on a narrow window.
    int wanted = panel_->sizeHint().height();
    if (panel_->hasHeightForWidth()) {
        wanted = std::max(wanted, panel_->heightForWidth(width));
    }
    const QSize size(width, std::min(wanted, maxHeight));
    panel_->resize(size);
    const int x = (this->width() - size.width()) / 2;
    const int y =
        placement_ == Placement::Center ? (height() - size.height()) / 2 : height() - size.height();
    panel_->move(x, y);
}

void ModalOverlay::focusPanel() {
    QWidget* first = panel_->nextInFocusChain();
    // The first child that takes focus by tab, or the layer itself.
    for (QWidget* w = first; w && w != panel_; w = w->nextInFocusChain()) {
        if (!panel_->isAncestorOf(w)) {
            break;
        }
        if ((w->focusPolicy() & Qt::TabFocus) && w->isVisibleTo(panel_) && w->isEnabled()) {
            // A dialog of buttons only starts on its default one, so Enter does what it offers.
            QWidget* preferred = qobject_cast<QAbstractButton*>(w) ? preferredFocus() : nullptr;
            (preferred ? preferred : w)->setFocus(Qt::PopupFocusReason);
            return;
        }
    }
    setFocus(Qt::PopupFocusReason);
}

void ModalOverlay::giveFocusBack() {
    if (!window_) {
        return;
    }
    // A layer that does not hold the focus (one below the top, closed by the lock or the update
    // gate after another took over) leaves it where it is.
    QWidget* focused = window_->window()->focusWidget();
    if (focused && focused != this && !owns(focused) &&
        (focused == window_ || window_->isAncestorOf(focused))) {
        return;
    }
    ModalOverlay* below = topmost(window_);
    QWidget* opener = opener_.data();
    // Under an open layer only that layer's own controls may take the focus.
    if (CanTakeFocus(opener) && (!below || below->owns(opener))) {
        opener->setFocus(Qt::PopupFocusReason);
        return;
    }
    if (below) {
        below->focusPanel();
        return;
    }
    QWidget* context = context_.data();
    if (!CanTakeFocus(context) || owns(context)) {
        return;
    }
    if (QWidget* first = FirstTabStop(context)) {
        first->setFocus(Qt::PopupFocusReason);
    } else {
        context->setFocus(Qt::PopupFocusReason);
    }
}

QAbstractButton* ModalOverlay::enterButton() const {
    auto* button = qobject_cast<QAbstractButton*>(QApplication::focusWidget());
    if (!button || !panel_->isAncestorOf(button) || !CanTakeFocus(button)) {
        return nullptr;
    }
    // A box to tick keeps Enter for the dialog's default button, as on every desktop.
    if (qobject_cast<QCheckBox*>(button) || qobject_cast<QRadioButton*>(button)) {
        return nullptr;
    }
    return button;
}

bool ModalOverlay::owns(const QObject* object) const {
    for (const QObject* o = object; o; o = o->parent()) {
        if (o == this) {
            return true;
        }
    }
    return false;
}

bool ModalOverlay::eventFilter(QObject* watched, QEvent* event) {
    if (watched == window_ && (event->type() == QEvent::Resize || event->type() == QEvent::Show)) {
        cover();
        return false;
    }
    if (finished_ || topmost(this) != this) {
        return false;
    }
    // Shortcuts are delivered to their shortcut object: judge them by the widget they belong to.
    QObject* owner = watched;
    if (!owner->isWidgetType() && event->type() == QEvent::Shortcut && owner->parent()) {
        owner = owner->parent();
    }
    if (!owner->isWidgetType()) {
        return false;
    }
    auto* target = static_cast<QWidget*>(owner);
    if ((target != window_ && !window_->isAncestorOf(target)) || owns(target)) {
        return false;
    }
    if (event->type() == QEvent::FocusIn) {
        // Tab moved the focus onto the page below: it belongs to the panel.
        QMetaObject::invokeMethod(
            this, [this]() { focusPanel(); }, Qt::QueuedConnection);
        return false;
    }
    if (target == window_ &&
        (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease)) {
        return false;
    }
    return IsInputEvent(event->type());
}

void ModalOverlay::mousePressEvent(QMouseEvent* event) {
    if (!panel_->geometry().contains(event->position().toPoint()) && dismissible_) {
        done(0);
    }
    event->accept();
}

void ModalOverlay::keyPressEvent(QKeyEvent* event) {
    // Buttons take Space by themselves but pass Enter on (outside a dialog window of the
    // toolkit's own): it arrives here.
    if (IsEnter(event)) {
        if (QAbstractButton* button = enterButton()) {
            event->accept();
            // A held key presses once: its repeats would reach the opener the focus went back to.
            if (!event->isAutoRepeat()) {
                button->click();
            }
            return;
        }
    }
    if (event->key() == Qt::Key_Escape) {
        if (dismissible_) {
            done(0);
        }
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void ModalOverlay::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), QColor(0, 0, 0, 110));
}

// --- dialog ---

AppDialog::AppDialog(QWidget* context, const QString& title)
    : ModalOverlay(context, Placement::Center) {
    setObjectName(QStringLiteral("AppDialog"));
    setMaximumPanelWidth(480);
    title_ = AppStyle::label(title, 20, panel(), QFont::Bold);
    title_->setObjectName(QStringLiteral("dialogTitle"));
    title_->setWordWrap(true);
    title_->setVisible(!title.isEmpty());
    panelLayout()->addWidget(title_);
    contentSlot_ = new QVBoxLayout();
    contentSlot_->setContentsMargins(0, 0, 0, 0);
    panelLayout()->addLayout(contentSlot_, 1);
    buttonRow_ = new QWidget(panel());
    auto* row = new QHBoxLayout(buttonRow_);
    row->setContentsMargins(0, 8, 0, 0);
    row->setSpacing(8);
    row->addStretch(1);
    panelLayout()->addWidget(buttonRow_);
}

void AppDialog::setContent(QWidget* content, bool scrollable) {
    if (!scrollable) {
        contentSlot_->addWidget(content);
        return;
    }
    auto* scroll = new QScrollArea(panel());
    scroll->setObjectName(QStringLiteral("dialogScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A Tab stop of its own, so the keys scroll a long text: it shows a ring while it has the
    // focus, kept clear (transparent) otherwise so the text does not move.
    scroll->setStyleSheet(QStringLiteral("QScrollArea#dialogScroll { border: 2px solid transparent;"
                                         " border-radius: 8px; }"
                                         "QScrollArea#dialogScroll:focus { border-color: %1; }")
                              .arg(AppTheme::lightTheme().seed.name()));
    scroll->setWidget(content);
    scroll->setMinimumHeight(std::min(360, content->sizeHint().height()));
    contentSlot_->addWidget(scroll);
}

QPushButton* AppDialog::addButton(const QString& text, int result, bool primary, bool destructive) {
    const AppStyle::Button variant = destructive ? AppStyle::Button::Danger
                                     : primary   ? AppStyle::Button::Primary
                                                 : AppStyle::Button::Text;
    QPushButton* button = AppStyle::button(variant, text, buttonRow_);
    connect(button, &QPushButton::clicked, this, [this, result]() { done(result); });
    addCustomButton(button);
    if ((primary || destructive) && !defaultButton_) {
        defaultButton_ = button;
    }
    return button;
}

QWidget* AppDialog::preferredFocus() const {
    QPushButton* button = defaultButton_.data();
    return button && button->isVisibleTo(panel()) && button->isEnabled() ? button : nullptr;
}

void AppDialog::setDefaultButton(QPushButton* button) {
    defaultButton_ = button;
}

QPushButton* AppDialog::defaultButton() const {
    return defaultButton_.data();
}

void AppDialog::keyPressEvent(QKeyEvent* event) {
    // Keys a field did not take (a line edit passes Enter on) reach the dialog here: without a
    // focused button to press, Enter presses the default one.
    if (IsEnter(event) && !enterButton()) {
        QPushButton* target = defaultButton_.data();
        if (target && target->isVisible() && target->isEnabled()) {
            event->accept();
            if (!event->isAutoRepeat()) {
                target->click();
            }
            return;
        }
    }
    ModalOverlay::keyPressEvent(event);
}

void AppDialog::addCustomButton(QPushButton* button) {
    button->setParent(buttonRow_);
    buttonRow_->layout()->addWidget(button);
}

QCoro::Task<bool> AppDialog::confirm(QWidget* context, QString title, QString message,
                                     QString confirmText, QString cancelText, bool destructive) {
    auto* dialog = new AppDialog(context, title);
    auto* text = new QLabel(message, dialog->panel());
    text->setObjectName(QStringLiteral("dialogMessage"));
    text->setWordWrap(true);
    dialog->setContent(text);
    dialog->addButton(cancelText, 0);
    dialog->addButton(confirmText, 1, !destructive, destructive);
    const int result = co_await dialog->exec();
    co_return result == 1;
}

// --- bottom sheet ---

BottomSheet::BottomSheet(QWidget* context, const QString& title)
    : ModalOverlay(context, Placement::Bottom) {
    setObjectName(QStringLiteral("BottomSheet"));
    // The grab handle, then the title.
    auto* handle = new QFrame(panel());
    handle->setFixedSize(36, 4);
    handle->setStyleSheet(QStringLiteral("background: #C4C8D0; border-radius: 2px;"));
    panelLayout()->addWidget(handle, 0, Qt::AlignHCenter);
    if (!title.isEmpty()) {
        QLabel* label = AppStyle::label(title, 18, panel(), QFont::DemiBold);
        label->setObjectName(QStringLiteral("sheetTitle"));
        panelLayout()->addWidget(label);
    }
}

}  // namespace app
