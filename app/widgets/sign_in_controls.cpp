/*
 * Builds the sign-in form controls and keeps their texts in the current language. The translated
 * controls fill in their texts in the constructor if a LocalizationScope can already be found, and
 * again on each show and on LanguageChange, so they may be created before they are placed under a
 * scope. State lives in the widgets: hidden_ drives the password field's look, selected_ the tab
 * bar's, and busy_ the social button's spinner. Clicks on tabs and social buttons go out through
 * callbacks; a tab click changes no selection until the owner calls setSelectedIndex.
 */
#include "widgets/sign_in_controls.h"

#include <QClipboard>
#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QStyleOptionButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "theme/app_icons.h"
#include "theme/app_style.h"
#include "theme/app_theme.h"
#include "widgets/localization_scope.h"

namespace app {

namespace {

// Width in pixels kept free of text at the trailing end of the password field, so that typed
// characters do not run beneath the eye button.
constexpr int kToggleRoom = 40;

// Filled, borderless, rounded 12; the keyboard focus draws the accent ring.
QString FilledFieldStyle() {
    const AppTheme& theme = AppTheme::lightTheme();
    // The border is 2 pixels wide in both states and merely transparent without focus, so gaining
    // focus changes the colour without shifting the text.
    return QStringLiteral(
               "QLineEdit { background: #F3F4F6; border: 2px solid transparent; "
               "border-radius: 12px; padding: 10px 12px; font-size: 14px; }"
               "QLineEdit:focus { border: 2px solid %1; background: white; }")
        .arg(theme.seed.name());
}

// Starts empty; the owning field sets the text. Word wrap lets a long translation grow downwards
// instead of widening the form.
QLabel* FieldLabel(QWidget* parent) {
    QLabel* label = AppStyle::label(QString(), 14, parent, QFont::DemiBold);
    label->setWordWrap(true);
    return label;
}

// Checked before the l10n(this) calls in this code. A widget built without a parent has no scope
// yet and leaves its translated texts unset until showEvent tries again.
bool Translatable(const QWidget* widget) {
    return LocalizationScope::find(widget) != nullptr;
}

}  // namespace

// ---- EmailField ----

EmailField::EmailField(QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    label_ = FieldLabel(this);
    column->addWidget(label_);
    edit_ = new QLineEdit(this);
    edit_->setObjectName(QStringLiteral("emailField"));
    edit_->setStyleSheet(FilledFieldStyle());
    edit_->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoAutoUppercase);
    // Ties the label to the field, so a mnemonic in the label would move the focus there and
    // assistive tools can relate the two.
    label_->setBuddy(edit_);
    column->addWidget(edit_);
    if (Translatable(this)) {
        retranslate();
    }
}

// Call only when Translatable(this) holds. It sets texts alone and leaves what the user has typed
// untouched.
void EmailField::retranslate() {
    const AppLocalizations& texts = l10n(this);
    label_->setText(texts.emailFieldLabel());
    edit_->setPlaceholderText(texts.emailHint());
    edit_->setAccessibleName(texts.emailFieldLabel());
}

// By the time it is shown the widget normally has its final parent, so a scope missing during
// construction can be found now. Repeated shows just set the same texts again.
void EmailField::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (Translatable(this)) {
        retranslate();
    }
}

// The base class handles the event first; the language check then covers a change made while the
// field is already visible.
void EmailField::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange && Translatable(this)) {
        retranslate();
    }
}

// ---- PasswordField ----

PasswordField::PasswordField(QString label, QWidget* parent)
    : QWidget(parent), label_(std::move(label)) {
    // label_ keeps the text the caller gave and labelView_ the one displayed. Keeping them apart
    // lets shownLabel translate afresh after a language change.
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    labelView_ = FieldLabel(this);
    column->addWidget(labelView_);
    edit_ = new QLineEdit(this);
    edit_->setStyleSheet(FilledFieldStyle());
    labelView_->setBuddy(edit_);
    column->addWidget(edit_);

    // The eye sits inside the field at its trailing end and takes the focus after it.
    toggle_ = AppStyle::iconButton(QStringLiteral("visibility"), QString(), edit_,
                                   AppTheme::lightTheme().onSurfaceVariant, 20);
    toggle_->setObjectName(QStringLiteral("passwordVisibilityToggle"));
    toggle_->setFocusPolicy(Qt::StrongFocus);
    toggle_->setCursor(Qt::PointingHandCursor);
    // The layout belongs to the line edit itself. Its stretch pushes the button to the trailing
    // end, which Qt mirrors in a right-to-left layout.
    auto* inner = new QHBoxLayout(edit_);
    inner->setContentsMargins(4, 0, 6, 0);
    inner->addStretch(1);
    inner->addWidget(toggle_, 0, Qt::AlignVCenter);
    connect(toggle_, &QToolButton::clicked, this, [this]() {
        hidden_ = !hidden_;
        applyHidden();
    });
    connect(edit_, &QLineEdit::selectionChanged, this, [this]() { dropPrimary(); });
    // Has to come after edit_ and toggle_ exist, since it configures both. It brings them into the
    // initial hidden state.
    applyHidden();
    if (Translatable(this)) {
        retranslate();
    }
}

// The comparison is with the untranslated constant, so a caller that wants a localized label
// passes exactly "Password". A label such as "Master password" comes back unchanged, and so does
// "Password" itself while there is no scope.
QString PasswordField::shownLabel() const {
    if (label_ == QLatin1String(kPasswordLabel) && Translatable(this)) {
        return l10n(this).passwordLabel();
    }
    return label_;
}

// Works without a scope too, because shownLabel then falls back to the given text.
void PasswordField::setLabel(const QString& label) {
    label_ = label;
    labelView_->setText(shownLabel());
    edit_->setAccessibleName(shownLabel());
}

// Whether the text is shown or hidden is not reset here; hidden_ keeps its value.
void PasswordField::clearSecret() {
    // setText starts a new undo history; clear() would keep the old text in it.
    edit_->setText(QString());
}

// Derives everything that depends on hidden_ from that one flag: echo mode, input hints, icon and
// tooltip. It can be run repeatedly, and changeEvent relies on that to recompute the margins when
// the layout direction flips.
void PasswordField::applyHidden() {
    edit_->setEchoMode(hidden_ ? QLineEdit::Password : QLineEdit::Normal);
    // Input methods are told in both states that the text is sensitive and should not be
    // predicted; showing it drops only the hidden-text and no-uppercase hints.
    edit_->setInputMethodHints(hidden_ ? (Qt::ImhHiddenText | Qt::ImhSensitiveData |
                                          Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase)
                                       : (Qt::ImhSensitiveData | Qt::ImhNoPredictiveText));
    AppStyle::setIcon(toggle_,
                      hidden_ ? QStringLiteral("visibility") : QStringLiteral("visibility_off"),
                      AppTheme::lightTheme().onSurfaceVariant, 20);
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    // Text margins are physical left and right and are not mirrored by Qt. Left-to-right gives 0
    // and 40, right-to-left gives 40 and 0, which matches the side the button's layout puts it on.
    edit_->setTextMargins(rtl ? kToggleRoom : 0, 0, rtl ? 0 : kToggleRoom, 0);
    // The tooltip and accessible name of the eye describe its next action, so they go out of date
    // whenever hidden_ changes.
    if (Translatable(this)) {
        retranslate();
    }
}

void PasswordField::retranslate() {
    const AppLocalizations& texts = l10n(this);
    labelView_->setText(shownLabel());
    edit_->setPlaceholderText(texts.passwordHint());
    edit_->setAccessibleName(shownLabel());
    // Names what a click will do, not the present state: while the text is hidden it reads as the
    // show action.
    const QString action =
        hidden_ ? texts.vaultShowPasswordTooltip() : texts.vaultHidePasswordTooltip();
    toggle_->setToolTip(action);
    toggle_->setAccessibleName(action);
    // Without the icons the button would be blank, so it carries the action as text.
    if (!AppIcons::available()) {
        toggle_->setText(action);
    }
}

void PasswordField::dropPrimary() {
    // A password shown in clear and selected would otherwise be offered to every program.
    QClipboard* clipboard = QGuiApplication::clipboard();
    // Leaves early on platforms without a selection clipboard, and when another program owns the
    // selection, so foreign content is not cleared.
    if (!clipboard->supportsSelection() || !clipboard->ownsSelection()) {
        return;
    }
    const QMimeData* offered = clipboard->mimeData(QClipboard::Selection);
    // Tests for containment, as a selection may cover just part of the password: "cret" matches
    // inside "secret". The check for empty text is needed because every string contains the empty
    // one.
    if (offered && offered->hasText() && !offered->text().isEmpty() &&
        edit_->text().contains(offered->text())) {
        clipboard->clear(QClipboard::Selection);
    }
}

void PasswordField::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (Translatable(this)) {
        retranslate();
    }
}

void PasswordField::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // The eye changes sides with the layout direction, so the reserved text margin has to follow
    // it.
    if (event->type() == QEvent::LayoutDirectionChange) {
        applyHidden();
    }
    if (event->type() == QEvent::LanguageChange && Translatable(this)) {
        retranslate();
    }
}

// ---- AuthTabBar ----

AuthTabBar::AuthTabBar(int selectedIndex, std::function<void(int)> onChanged, QWidget* parent)
    : QWidget(parent), selected_(selectedIndex), onChanged_(std::move(onChanged)) {
    setObjectName(QStringLiteral("AuthTabBar"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(4, 4, 4, 4);
    row->setSpacing(4);
    for (int i = 0; i < 2; ++i) {
        auto* tab = new QPushButton(this);
        tab->setObjectName(i == 0 ? QStringLiteral("loginTab") : QStringLiteral("registerTab"));
        tab->setCursor(Qt::PointingHandCursor);
        tab->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // Lets eventFilter see the arrow keys before the button handles them.
        tab->installEventFilter(this);
        // Captures the index by value, since i changes with the loop. The callback alone is told
        // of the click; an owner that accepts the switch answers with setSelectedIndex.
        connect(tab, &QPushButton::clicked, this, [this, i]() {
            if (onChanged_) {
                onChanged_(i);
            }
        });
        row->addWidget(tab, 1);
        tabs_[i] = tab;
    }
    // Needs both entries of tabs_ filled, so it runs after the loop.
    restyle();
    if (Translatable(this)) {
        retranslate();
    }
}

// The index must be 0 or 1, because paintEvent uses it to address tabs_. The callback is not
// invoked, so an owner can call this from inside it without a loop.
void AuthTabBar::setSelectedIndex(int index) {
    selected_ = index;
    restyle();
}

// Rebuilds both style sheets from selected_, so the tab losing the selection is reset along with
// the one gaining it. The border keeps its width in both states for a steady layout.
void AuthTabBar::restyle() {
    const AppTheme& theme = AppTheme::lightTheme();
    for (int i = 0; i < 2; ++i) {
        const bool selected = i == selected_;
        tabs_[i]->setStyleSheet(
            QStringLiteral("QPushButton { background: %1; color: %2; border: 2px solid "
                           "transparent; border-radius: 10px; padding: 8px 12px; font-size: 14px;"
                           " font-weight: %3; min-height: 20px; }"
                           "QPushButton:hover { background: %4; }"
                           "QPushButton:focus { border: 2px solid %5; }")
                .arg(selected ? QStringLiteral("white") : QStringLiteral("transparent"),
                     selected ? theme.onSurface.name() : theme.onSurfaceVariant.name(),
                     selected ? QStringLiteral("600") : QStringLiteral("400"),
                     selected ? QStringLiteral("white") : QStringLiteral("rgba(0,0,0,0.04)"),
                     theme.seed.name()));
        // Colour and weight say nothing to a screen reader, so the selection is also given as a
        // description.
        tabs_[i]->setAccessibleDescription(selected ? QStringLiteral("selected") : QString());
    }
    // The shadow is painted by the bar and not by the tabs, so the bar itself must be repainted to
    // move it.
    update();
}

void AuthTabBar::retranslate() {
    const AppLocalizations& texts = l10n(this);
    tabs_[0]->setText(texts.loginTab());
    tabs_[1]->setText(texts.registerTab());
}

// Moves the keyboard focus only; the selection changes when the focused tab is activated.
bool AuthTabBar::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Left || key == Qt::Key_Right) {
            // With two tabs either arrow leads to the other one, which also makes the handling the
            // same in right-to-left layouts.
            const int other = watched == tabs_[0] ? 1 : 0;
            tabs_[other]->setFocus(Qt::TabFocusReason);
            // Consuming the key keeps the button's own arrow navigation from moving the focus a
            // second time.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void AuthTabBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0xF1, 0xF3, 0xF4));
    painter.drawRoundedRect(rect(), 12, 12);
    // A light shadow under the selected tab.
    const QRect tab = tabs_[selected_]->geometry();
    painter.setBrush(QColor(0, 0, 0, 18));
    // Children are drawn over their parent, so the selected tab's white face covers this shape and
    // leaves a strip one pixel high below it. The bar's margin of 4 gives that strip room.
    painter.drawRoundedRect(tab.translated(0, 1), 10, 10);
}

void AuthTabBar::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (Translatable(this)) {
        retranslate();
    }
}

void AuthTabBar::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange && Translatable(this)) {
        retranslate();
    }
}

// ---- DividerText ----

DividerText::DividerText(QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    // Makes one of the two rules; a new frame is needed per call because a widget can occupy just
    // one place in the layout.
    const auto line = [this]() {
        auto* frame = new QFrame(this);
        frame->setFixedHeight(1);
        frame->setStyleSheet(QStringLiteral("background: #E0E0E0;"));
        frame->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        return frame;
    };
    row->addWidget(line(), 1);
    label_ = AppStyle::label(QString(), 13, this, QFont::Normal,
                             AppTheme::lightTheme().onSurfaceVariant);
    // Stretch 0 gives the word its natural width and the two lines share the rest. At 300 wide
    // with a word of 40 and two gaps of 12, each line gets 118.
    row->addWidget(label_, 0);
    row->addWidget(line(), 1);
}

void DividerText::setText(const QString& text) {
    label_->setText(text);
}

// ---- Social providers ----

QString toString(SocialProvider provider) {
    switch (provider) {
        case SocialProvider::google:
            return QStringLiteral("SocialProvider.google");
        case SocialProvider::facebook:
            return QStringLiteral("SocialProvider.facebook");
        case SocialProvider::apple:
            return QStringLiteral("SocialProvider.apple");
    }
    return {};
}

// Draws from the painter's current origin, so the caller translates to the target corner first.
// Only the width sets the scale; a size that is not square would not stretch the mark.
void GoogleIconPainter::paint(QPainter& painter, const QSizeF& size) {
    // One path command with absolute coordinates. 'M' and 'L' use the first pair of v and 'C' uses
    // three: two control points and the end point. Unused entries are zero.
    struct Step {
        char op;
        qreal v[6];
    };
    struct Shape {
        QColor color;
        std::vector<Step> steps;
    };
    const Shape shapes[] = {
        {QColor(0x42, 0x85, 0xF4),
         {{'M', {22.56, 12.25}},
          {'C', {22.56, 11.47, 22.49, 10.72, 22.36, 10}},
          {'L', {12, 10}},
          {'L', {12, 14.26}},
          {'L', {17.92, 14.26}},
          {'C', {17.66, 15.63, 16.88, 16.79, 15.71, 17.57}},
          {'L', {15.71, 20.34}},
          {'L', {19.28, 20.34}},
          {'C', {21.36, 18.42, 22.56, 15.6, 22.56, 12.25}}}},
        {QColor(0x34, 0xA8, 0x53),
         {{'M', {12, 23}},
          {'C', {14.97, 23, 17.46, 22.02, 19.28, 20.34}},
          {'L', {15.71, 17.57}},
          {'C', {14.73, 18.23, 13.48, 18.63, 12, 18.63}},
          {'C', {9.14, 18.63, 6.71, 16.7, 5.84, 14.1}},
          {'L', {2.18, 14.1}},
          {'L', {2.18, 16.94}},
          {'C', {3.99, 20.53, 7.7, 23, 12, 23}}}},
        {QColor(0xFB, 0xBC, 0x05),
         {{'M', {5.84, 14.09}},
          {'C', {5.62, 13.43, 5.49, 12.73, 5.49, 12}},
          {'C', {5.49, 11.27, 5.62, 10.57, 5.84, 9.91}},
          {'L', {5.84, 7.07}},
          {'L', {2.18, 7.07}},
          {'C', {1.43, 8.55, 1, 10.22, 1, 12}},
          {'C', {1, 13.78, 1.43, 15.45, 2.18, 16.93}},
          {'L', {5.03, 14.71}},
          {'L', {5.84, 14.09}}}},
        {QColor(0xEA, 0x43, 0x35),
         {{'M', {12, 5.38}},
          {'C', {13.62, 5.38, 15.06, 5.94, 16.21, 7.02}},
          {'L', {19.36, 3.87}},
          {'C', {17.45, 2.09, 14.97, 1, 12, 1}},
          {'C', {7.7, 1, 3.99, 3.47, 2.18, 7.07}},
          {'L', {5.84, 9.91}},
          {'C', {6.71, 7.31, 9.14, 5.38, 12, 5.38}}}},
    };
    // At a width of 48 the scale is 2, so the grid point (12, 23) lands on (24, 46).
    const qreal scale = size.width() / 24.0;
    // Pen, brush and render hint are changed below; saving them lets the caller go on with its own
    // settings.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    for (const Shape& shape : shapes) {
        QPainterPath path;
        for (const Step& step : shape.steps) {
            // Reads the x, y pair that starts at index i, so i is 0, 2 or 4.
            const auto p = [&](int i) { return QPointF(step.v[i] * scale, step.v[i + 1] * scale); };
            switch (step.op) {
                case 'M':
                    path.moveTo(p(0));
                    break;
                case 'L':
                    path.lineTo(p(0));
                    break;
                case 'C':
                    path.cubicTo(p(0), p(2), p(4));
                    break;
            }
        }
        path.closeSubpath();
        painter.setBrush(shape.color);
        painter.drawPath(path);
    }
    painter.restore();
}

SocialLoginButton::SocialLoginButton(SocialProvider provider, std::function<void()> onPressed,
                                     QWidget* parent)
    : QPushButton(parent), provider_(provider), onPressed_(std::move(onPressed)) {
    setObjectName(QStringLiteral("socialLoginButton"));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // An empty callback leaves the button disabled from the start, as there would be nothing to
    // run.
    setEnabled(static_cast<bool>(onPressed_));
    connect(this, &QPushButton::clicked, this, [this]() {
        if (onPressed_) {
            onPressed_();
        }
    });
    if (Translatable(this)) {
        retranslate();
    }
}

// Empty while no scope can be found; showEvent sets the real text later.
QString SocialLoginButton::label() const {
    if (!Translatable(this)) {
        return {};
    }
    const AppLocalizations& texts = l10n(this);
    switch (provider_) {
        case SocialProvider::google:
            return texts.continueWithGoogle();
        case SocialProvider::facebook:
            return texts.continueWithFacebook();
        case SocialProvider::apple:
            return texts.continueWithApple();
    }
    return {};
}

void SocialLoginButton::retranslate() {
    setText(label());
    setAccessibleName(label());
    // sizeHint depends on the text width, so the layout must be told when the language changes it.
    updateGeometry();
}

// Affects only the mark and the accessible description. Whether the button stays enabled while
// busy is left to the caller.
void SocialLoginButton::setBusy(bool busy) {
    // A repeated true must not start a second timer, because the first id would be overwritten and
    // could no longer be stopped.
    if (busy == busy_) {
        return;
    }
    busy_ = busy;
    if (busy_) {
        spinTimer_ = startTimer(16);
    } else if (spinTimer_) {
        killTimer(spinTimer_);
        // Zero means no timer is running; Qt does not give that id to a started timer.
        spinTimer_ = 0;
    }
    setAccessibleDescription(busy_ ? QStringLiteral("busy") : QString());
    update();
}

void SocialLoginButton::timerEvent(QTimerEvent* event) {
    if (event->timerId() == spinTimer_) {
        // Eight degrees per tick of 16 ms makes a full turn in 45 ticks, about 0.7 seconds. The
        // modulo keeps the angle below 360.
        angle_ = (angle_ + 8) % 360;
        update();
        return;
    }
    // Other timers belong to the base class, such as the one behind animateClick, and must still
    // reach it.
    QPushButton::timerEvent(event);
}

QSize SocialLoginButton::sizeHint() const {
    const QFontMetrics metrics(font());
    // Mark 24, gap 12 and 40 for the sides: a text 130 wide asks for 206 by 48.
    return {metrics.horizontalAdvance(text()) + 24 + 12 + 40, 48};
}

void SocialLoginButton::paintEvent(QPaintEvent*) {
    const AppTheme& theme = AppTheme::lightTheme();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // One pixel of inset holds the outer half of the 2-pixel focus outline, which would otherwise
    // be clipped.
    const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
    painter.setBrush(underMouse() && isEnabled() ? QColor(0xF8, 0xF9, 0xFA) : QColor(Qt::white));
    painter.setPen(hasFocus() ? QPen(theme.seed, 2) : QPen(QColor(0xDA, 0xDC, 0xE0), 1));
    painter.drawRoundedRect(box, 12, 12);

    const QFontMetrics metrics(font());
    // Elided to what remains after the mark, the gap and 16 pixels on either side. The centring
    // below uses this shortened text, so mark and label stay together as one group.
    const QString shown = metrics.elidedText(text(), Qt::ElideRight, width() - 24 - 12 - 32);
    const int textWidth = metrics.horizontalAdvance(shown);
    const int total = 24 + 12 + textWidth;
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    int x = (width() - total) / 2;
    // At a width of 320 with a text of 150 the group is 186 wide and x is 67. Left-to-right puts
    // the mark at 67 and the text at 103; right-to-left puts the text at 67 and the mark at 229.
    const QRectF icon(rtl ? x + textWidth + 12 : x, (height() - 24) / 2.0, 24, 24);
    const QRect label(rtl ? x : x + 24 + 12, 0, textWidth, height());

    if (busy_) {
        painter.setPen(QPen(theme.seed, 2.5, Qt::SolidLine, Qt::RoundCap));
        painter.setBrush(Qt::NoBrush);
        // Qt counts arcs in sixteenths of a degree, counter-clockwise. The negated start angle
        // therefore turns the ring clockwise, and the span covers three quarters of the circle.
        painter.drawArc(icon.adjusted(3, 3, -3, -3), -angle_ * 16, 270 * 16);
    } else {
        painter.save();
        // Moves the origin to the mark's corner, so the marks below are drawn in coordinates from
        // 0 to 24. The restore afterwards undoes this along with the changes to pen, brush and
        // font.
        painter.translate(icon.topLeft());
        switch (provider_) {
            case SocialProvider::google:
                GoogleIconPainter::paint(painter, icon.size());
                break;
            case SocialProvider::facebook:
            case SocialProvider::apple: {
                const bool facebook = provider_ == SocialProvider::facebook;
                painter.setPen(Qt::NoPen);
                painter.setBrush(facebook ? QColor(0x18, 0x77, 0xF2) : QColor(Qt::black));
                painter.drawEllipse(QRectF(0, 0, 24, 24));
                if (facebook) {
                    QFont mark = font();
                    mark.setBold(true);
                    mark.setPixelSize(16);
                    painter.setFont(mark);
                    painter.setPen(Qt::white);
                    painter.drawText(QRectF(0, 0, 24, 24), Qt::AlignCenter, QStringLiteral("f"));
                } else {
                    // A plain apple: the fruit and its leaf.
                    painter.setBrush(Qt::white);
                    painter.drawEllipse(QRectF(7, 9, 10, 9));
                    painter.drawEllipse(QRectF(12, 5, 3, 4));
                }
                break;
            }
        }
        painter.restore();
    }
    // Set after the mark is drawn, because the busy ring leaves its own accent pen on the painter.
    painter.setPen(isEnabled() ? theme.onSurface : theme.outline);
    painter.setFont(font());
    painter.drawText(label, Qt::AlignVCenter | Qt::AlignLeft, shown);
}

void SocialLoginButton::showEvent(QShowEvent* event) {
    QPushButton::showEvent(event);
    if (Translatable(this)) {
        retranslate();
    }
}

// Other change events, such as enabling or a new font, are left to the base class.
void SocialLoginButton::changeEvent(QEvent* event) {
    QPushButton::changeEvent(event);
    if (event->type() == QEvent::LanguageChange && Translatable(this)) {
        retranslate();
    }
}

}  // namespace app
