/*
 * Draws one account's card with its code, countdown and link chip, and supplies helpers that turn
 * notices into snack bars, lay out action buttons and choose style sheets. The card holds the
 * display state: setCode() takes the code, the seconds left and the reveal flag, and passes them
 * through showCode() to the code label and the countdown bar. Clicks and keys leave the card as
 * signals, so opening, copying and deleting happen elsewhere. Texts need a localization scope: a
 * widget built outside one stays without them until a language or parent change finds it. Long
 * texts are elided again on resize from the stored full string.
 */
#include "widgets/totp_views.h"

#include <QBoxLayout>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>
#include <memory>

#include "page_models/totp_page_model.h"
#include "theme/app_icons.h"
#include "theme/app_style.h"
#include "theme/app_theme.h"
#include "widgets/localization_scope.h"
#include "widgets/overlay_host.h"
#include "widgets/snack_bar.h"

namespace app {

namespace {

using Kind = TotpNotice::Kind;

// Shows the notices from `next` on, each once the one before has gone.
void ShowFrom(QPointer<QWidget> context, std::shared_ptr<QList<TotpNotice>> notices, int next) {
    // The context is a guarded pointer because this also runs from a bar's destruction, by which
    // time the page may be gone; the chain then ends quietly.
    if (!context || next >= notices->size()) {
        return;
    }
    SnackBar* bar = SnackBar::show(context, TotpNotices::text(context, notices->at(next)));
    if (next + 1 < notices->size()) {
        // Naming the context as receiver makes Qt drop the connection when the context dies. The
        // lambda holds the shared list, so the notices outlive the call that started the chain.
        // With three notices, the bars for 0 and 1 get this connection and the bar for 2 ends the
        // chain.
        QObject::connect(bar, &QObject::destroyed, context,
                         [context, notices, next]() { ShowFrom(context, notices, next + 1); });
    }
}

}  // namespace

// Builds the sentence for a notice in the language of the context. Which fields of the notice are
// read depends on its kind: the counted ones use count, the failures use text, and the unreadable
// store uses location as well. A kind without a case here falls through to the empty string at the
// end, so a new kind needs its own case.
QString TotpNotices::text(QWidget* context, const TotpNotice& notice) {
    const AppLocalizations& texts = l10n(context);
    switch (notice.kind) {
        case Kind::kCodeCopied:
            return texts.totpCodeCopied();
        case Kind::kSecretCopied:
            return texts.totpSecretCopied();
        case Kind::kPasteLooksLikeCode:
            return texts.totpPasteLooksLikeCode();
        case Kind::kInvalidSecret:
            return texts.totpInvalidSecret();
        case Kind::kInvalidQr:
            return texts.totpInvalidQr();
        case Kind::kImportDone:
            return texts.totpImportDone(notice.count);
        case Kind::kImportHotpSkipped:
            return texts.totpImportHotpSkipped(notice.count);
        case Kind::kImportUnknownParametersSkipped:
            return texts.totpImportUnknownParametersSkipped(notice.count);
        case Kind::kImportNone:
            return texts.totpImportNone();
        case Kind::kAlreadyImported:
            return texts.totpAlreadyImported();
        case Kind::kImportManyFromFile:
            return texts.totpImportManyFromFile(notice.count);
        case Kind::kNoVaultEntries:
            return texts.totpNoVaultEntries();
        case Kind::kFailed:
            return texts.genericError(notice.text);
        case Kind::kSaveFailed:
            return texts.totpSaveFailed(notice.text);
        case Kind::kStoreUnreadable:
            return texts.totpUnreadableNotice(notice.location, notice.text);
    }
    return QString();
}

void TotpNotices::show(QWidget* context, const QList<TotpNotice>& notices) {
    if (!context || notices.isEmpty()) {
        return;
    }
    // The list is copied to the heap because later notices are shown long after this call has
    // returned and the caller's list may be gone.
    ShowFrom(context, std::make_shared<QList<TotpNotice>>(notices), 0);
}

// Qt mirrors AlignLeft and AlignRight in a right-to-left widget unless AlignAbsolute is set. The
// side is picked by hand here, so without that flag AlignRight would be flipped back to the left.
// The result is fixed at the time of the call, which is why the retranslate() methods call it
// again when the language, and perhaps the direction, changes.
void alignToLeadingEdge(QLabel* label) {
    label->setAlignment((label->isRightToLeft() ? Qt::AlignRight : Qt::AlignLeft) |
                        Qt::AlignAbsolute | Qt::AlignVCenter);
}

// The selectors depend on the object name set in the card's constructor and on the dynamic
// property written by setHighlighted(); renaming either one silently loses the style. The single
// arg() fills both places marked %1.
QString TotpCardStyle() {
    const AppTheme& theme = AppTheme::lightTheme();
    // The focus ring is drawn the way the highlight is, so Tab shows where it is.
    return QStringLiteral(
               "QFrame#totpCard { background: white; border-radius: 12px;"
               " border: 1px solid #E3E5E9; }"
               "QFrame#totpCard[highlighted=\"true\"] { border: 2px solid %1; }"
               "QFrame#totpCard:focus { border: 2px solid %1; }")
        .arg(theme.seed.name());
}

QString TotpFocusStyle() {
    // Buttons take their ring from the theme; the review's check boxes get the same.
    return QStringLiteral("QCheckBox:focus { border: 2px solid %1; border-radius: 6px; }")
        .arg(AppTheme::lightTheme().seed.name());
}

// Measures the window area that hosts the overlays, not the widget passed in, so a narrow child of
// a wide window still counts as desktop. A width of exactly 768 is not desktop, and neither is a
// context without a host.
bool isTotpDesktop(const QWidget* context) {
    const QWidget* host = overlayHostFor(context);
    return host && host->width() > 768;
}

// Moves the given buttons into a new row owned by the parent, keeping their order. On desktop the
// stretches on both sides centre them at their natural width; otherwise they are stacked and
// stretched to the full width.
QWidget* totpSheetActions(const QList<QPushButton*>& buttons, bool desktop, QWidget* parent) {
    auto* row = new QWidget(parent);
    row->setObjectName(QStringLiteral("totpSheetActions"));
    if (desktop) {
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 8, 0, 0);
        layout->setSpacing(12);
        layout->addStretch(1);
        for (QPushButton* button : buttons) {
            button->setParent(row);
            layout->addWidget(button);
        }
        layout->addStretch(1);
    } else {
        auto* layout = new QVBoxLayout(row);
        layout->setContentsMargins(0, 8, 0, 0);
        layout->setSpacing(8);
        for (QPushButton* button : buttons) {
            button->setParent(row);
            button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
            layout->addWidget(button);
        }
    }
    return row;
}

// --- countdown ---

namespace {
constexpr int kBarHeight = 4;
constexpr int kTextGap = 8;
// The card's buttons stand closer to its edge than its texts; the countdown keeps the texts' room.
constexpr int kTrailingRoom = 8;
}  // namespace

// The font is set on the widget itself because both sizeHint() and paintEvent() measure with its
// metrics; a font set only on the painter would make the measured text width differ from the drawn
// one.
TotpCountdownBar::TotpCountdownBar(QWidget* parent) : QWidget(parent) {
    QFont small = font();
    small.setPixelSize(12);
    setFont(small);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize TotpCountdownBar::sizeHint() const {
    // The height follows the font and, with the Fixed vertical policy, is what the layout uses.
    // The 160 is just a preference, since the width may grow or shrink.
    return {160, fontMetrics().height() + 2};
}

// Called on each tick, so it returns without a repaint when nothing visible has changed. The
// accessible name is touched only when the text differs, which avoids needless announcements to
// assistive tools.
void TotpCountdownBar::setRemaining(int seconds, int period, const QString& text) {
    const double value = TotpPageModel::progress(seconds, period);
    const bool warning = TotpPageModel::isWarning(seconds);
    if (value == value_ && warning == warning_ && text == text_) {
        return;
    }
    value_ = value;
    warning_ = warning;
    if (text != text_) {
        text_ = text;
        setAccessibleName(text);
    }
    update();
}

void TotpCountdownBar::paintEvent(QPaintEvent*) {
    const AppTheme& theme = AppTheme::lightTheme();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool rtl = isRightToLeft();
    const int textWidth = text_.isEmpty() ? 0 : fontMetrics().horizontalAdvance(text_);
    const int room = width() - kTrailingRoom;
    // The text takes its room first and the bar gets the rest, clamped at zero when the widget is
    // too narrow. For a width of 300 and a text of 40, room is 292 and the bar 244, so the text
    // spans 252 to 292. Right to left, the bar starts at 56 and the text at 8.
    const int barWidth = std::max(0, room - (textWidth ? textWidth + kTextGap : 0));
    const int barX = rtl ? width() - barWidth : 0;
    const QRect track(barX, (height() - kBarHeight) / 2, barWidth, kBarHeight);
    painter.setPen(Qt::NoPen);
    QColor trackColor = theme.outline;
    trackColor.setAlphaF(0.35f);
    painter.setBrush(trackColor);
    painter.drawRoundedRect(track, 2, 2);
    // Adding 0.5 rounds to the nearest pixel: a bar of 244 at 0.5 fills 122. Nothing is drawn for
    // zero.
    const int filled = static_cast<int>(barWidth * value_ + 0.5);
    if (filled > 0) {
        painter.setBrush(warning_ ? theme.warning : theme.seed);
        // The filled part stays anchored at the leading edge and shrinks towards it.
        // QRect::right() is the last pixel inside the rectangle, one less than x plus width, hence
        // the + 1 when counting back from the right.
        painter.drawRoundedRect(
            rtl ? QRect(track.right() - filled + 1, track.y(), filled, kBarHeight)
                : QRect(track.x(), track.y(), filled, kBarHeight),
            2, 2);
    }
    if (textWidth) {
        painter.setPen(warning_ ? theme.warning : theme.onSurfaceVariant);
        const QRect textRect = rtl ? QRect(kTrailingRoom, 0, textWidth, height())
                                   : QRect(room - textWidth, 0, textWidth, height());
        painter.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft, text_);
    }
}

// --- linked chip ---

TotpLinkedChip::TotpLinkedChip(const QString& category, const QString& title, QWidget* parent)
    : QWidget(parent), category_(category), title_(title) {
    setObjectName(QStringLiteral("totpLinkedChip"));
    const AppTheme& theme = AppTheme::lightTheme();
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    row->addWidget(AppIcons::label(QStringLiteral("link"), theme.seed, 16, this));
    text_ = AppStyle::label(QString(), 12, this, QFont::Normal, theme.onSurfaceVariant);
    text_->setObjectName(QStringLiteral("totpLinkedText"));
    // With the Ignored policy the text's own width does not push the layout, so a long title can
    // shrink and be elided instead of widening the card.
    text_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    row->addWidget(text_, 1);
    if (LocalizationScope::find(this)) {
        retranslate();
    }
}

// Gives the whole sentence, not the elided one on screen; it is empty until the first
// retranslate().
QString TotpLinkedChip::text() const {
    return full_;
}

void TotpLinkedChip::retranslate() {
    full_ = l10n(this).totpLinkedTo(category_, title_);
    alignToLeadingEdge(text_);
    text_->setToolTip(full_);
    text_->setAccessibleName(full_);
    // During construction the label has no final width yet, so this may cut too much;
    // resizeEvent() elides again from full_ once the layout has settled.
    text_->setText(
        text_->fontMetrics().elidedText(full_, Qt::ElideRight, std::max(0, text_->width())));
}

void TotpLinkedChip::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // ParentChange matters for a chip built before it was placed under a localization scope: its
    // constructor skipped the texts, and this is where they arrive.
    if ((event->type() == QEvent::LanguageChange || event->type() == QEvent::ParentChange) &&
        LocalizationScope::find(this)) {
        retranslate();
    }
}

void TotpLinkedChip::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (!full_.isEmpty()) {
        text_->setText(text_->fontMetrics().elidedText(full_, Qt::ElideRight, text_->width()));
    }
}

// --- card ---

TotpCard::TotpCard(const TotpItem& item, QWidget* parent) : QFrame(parent), item_(item) {
    setObjectName(QStringLiteral("totpCard"));
    setAttribute(Qt::WA_StyledBackground, true);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    // Writes the property for the first time, so the style sheet has a value to match from the
    // start.
    setHighlighted(false);
    const AppTheme& theme = AppTheme::lightTheme();

    auto* column = new QVBoxLayout(this);
    // The right margin is half the left one to let the buttons sit nearer the edge. The countdown
    // adds its own 8 pixels of trailing room, so left to right its text ends 16 from the edge,
    // equal to the left margin.
    column->setContentsMargins(16, 12, 8, 12);
    column->setSpacing(6);

    title_ = AppStyle::label(QString(), 15, this, QFont::DemiBold);
    title_->setObjectName(QStringLiteral("totpCardTitle"));
    title_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    column->addWidget(title_);
    subtitle_ = AppStyle::label(item_.label, 13, this, QFont::Normal, theme.onSurfaceVariant);
    subtitle_->setObjectName(QStringLiteral("totpCardSubtitle"));
    subtitle_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // With an empty issuer the title already falls back to the display name, so a second line is
    // shown only when both issuer and label exist.
    subtitle_->setVisible(!item_.issuer.isEmpty() && !item_.label.isEmpty());
    column->addWidget(subtitle_);

    auto* codeRow = new QHBoxLayout();
    codeRow->setSpacing(2);
    code_ = AppStyle::label(QString(), 22, this, QFont::Bold);
    code_->setObjectName(QStringLiteral("totpCardCode"));
    code_->setMinimumHeight(32);
    codeRow->addWidget(code_, 1);
    reveal_ = AppStyle::iconButton(QStringLiteral("visibility"), QString(), this);
    reveal_->setObjectName(QStringLiteral("totpRevealButton"));
    copy_ = AppStyle::iconButton(QStringLiteral("content_copy"), QString(), this);
    copy_->setObjectName(QStringLiteral("totpCopyButton"));
    delete_ = AppStyle::iconButton(QStringLiteral("delete_outline"), QString(), this, theme.error);
    delete_->setObjectName(QStringLiteral("totpDeleteButton"));
    for (QToolButton* button : {reveal_, copy_, delete_}) {
        button->setFocusPolicy(Qt::StrongFocus);
        codeRow->addWidget(button);
    }
    column->addLayout(codeRow);
    // The signals are forwarded as they are; the card neither flips its own reveal state nor
    // copies anything. The new state comes back through setCode().
    connect(reveal_, &QToolButton::clicked, this, &TotpCard::revealToggled);
    connect(copy_, &QToolButton::clicked, this, &TotpCard::copyRequested);
    connect(delete_, &QToolButton::clicked, this, &TotpCard::deleteRequested);

    bar_ = new TotpCountdownBar(this);
    bar_->setObjectName(QStringLiteral("totpCountdown"));
    bar_->setVisible(false);
    column->addWidget(bar_);

    if (item_.isLinked()) {
        // Both optionals are dereferenced unchecked, so isLinked() must imply that category and
        // title are set.
        chip_ = new TotpLinkedChip(*item_.linkedCategory, *item_.linkedTitle, this);
        column->addWidget(chip_);
    }
    // These must be set before retranslate(), which ends in showCode() and reads them. The child
    // widgets must exist by then too.
    code_text_ = TotpPageModel::kNoCode;
    seconds_ = item_.period;
    if (LocalizationScope::find(this)) {
        retranslate();
    }
}

// A change of the reveal flag needs the full retranslate(), because the button's tip and icon and
// the accessible description depend on it; an ordinary tick goes straight to showCode(). Until the
// texts exist, the early return is disabled.
void TotpCard::setCode(const QString& code, int secondsLeft, bool revealed) {
    if (code == code_text_ && secondsLeft == seconds_ && revealed == revealed_ && translated_) {
        return;
    }
    const bool revealChanged = revealed != revealed_;
    code_text_ = code;
    seconds_ = secondsLeft;
    revealed_ = revealed;
    if (revealChanged && translated_) {
        retranslate();
    } else {
        showCode();
    }
}

void TotpCard::showCode() {
    const AppTheme& theme = AppTheme::lightTheme();
    // Fonts and colours change only with the reveal: a tick sets two texts at most.
    const QString shown =
        revealed_ ? code_text_ : QString(TotpPageModel::bulletCount(code_text_), QChar(0x2022));
    if (code_->text() != shown) {
        code_->setText(shown);
    }
    // The property is unset at first and so differs from both true and false, which makes the
    // first pass apply font and colour even for a hidden code.
    if (code_->property("revealed") != QVariant(revealed_)) {
        code_->setProperty("revealed", revealed_);
        AppStyle::text(code_, revealed_ ? 22 : 18, QFont::Bold,
                       revealed_ ? theme.seed : theme.onSurfaceVariant);
        bar_->setVisible(revealed_);
    }
    // A hidden code stops here, so its digits do not reach the accessible description. The
    // countdown is not updated either, as it is invisible then.
    if (!revealed_ || !translated_) {
        return;
    }
    bar_->setRemaining(seconds_, item_.period, l10n(this).totpRemainingSeconds(seconds_));
    code_->setAccessibleDescription(code_text_);
}

void TotpCard::setHighlighted(bool highlighted) {
    // The check for a valid property lets the constructor's call through even if the flag already
    // has the requested value.
    if (highlighted == highlighted_ && property("highlighted").isValid()) {
        return;
    }
    highlighted_ = highlighted;
    setProperty("highlighted", highlighted);
    // Qt evaluates property selectors when a widget is polished, so without this pair the border
    // would keep its old look after the property changed.
    style()->unpolish(this);
    style()->polish(this);
    update();
}

void TotpCard::retranslate() {
    // Set first because showCode(), called at the end, skips the countdown text while this is
    // false.
    translated_ = true;
    const AppLocalizations& texts = l10n(this);
    alignToLeadingEdge(title_);
    alignToLeadingEdge(subtitle_);
    alignToLeadingEdge(code_);
    elideTitle();
    const QString name = item_.displayName();
    setAccessibleName(name);
    code_->setAccessibleName(texts.totpVerificationCode());
    if (!revealed_) {
        // When a revealed code is hidden, this replaces the description that held its digits. For
        // a revealed code, showCode() writes the description instead.
        code_->setAccessibleDescription(texts.totpShowCode());
    }
    const QString revealTip = revealed_ ? texts.totpHideCode() : texts.totpShowCode();
    reveal_->setToolTip(revealTip);
    reveal_->setAccessibleName(revealTip);
    AppStyle::setIcon(
        reveal_, revealed_ ? QStringLiteral("visibility_off") : QStringLiteral("visibility"), {});
    copy_->setToolTip(texts.totpCopyCode());
    copy_->setAccessibleName(texts.totpCopyCode());
    delete_->setToolTip(texts.totpDeleteAction());
    delete_->setAccessibleName(texts.totpDeleteAction());
    // Qt sends ParentChange just to the widget that was moved, not to its children, so the card
    // passes the new texts on to the chip.
    if (chip_) {
        chip_->retranslate();
    }
    // Without the icon font the buttons would be blank, so they carry their tips as text.
    if (!AppIcons::available()) {
        reveal_->setText(revealTip);
        copy_->setText(texts.totpCopyCode());
        delete_->setText(texts.totpDeleteAction());
    }
    showCode();
}

// Cuts from the item's strings, not from what the labels show, so the full text returns when the
// card widens. The tooltip keeps the uncut title.
void TotpCard::elideTitle() {
    const QString title = item_.issuer.isEmpty() ? item_.displayName() : item_.issuer;
    title_->setToolTip(title);
    title_->setText(title_->fontMetrics().elidedText(title, Qt::ElideRight, title_->width()));
    subtitle_->setText(
        subtitle_->fontMetrics().elidedText(item_.label, Qt::ElideRight, subtitle_->width()));
}

void TotpCard::mouseReleaseEvent(QMouseEvent* event) {
    // Requiring the release to fall inside the card lets the user cancel by dragging off it before
    // letting go.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        emit opened();
        event->accept();
        return;
    }
    QFrame::mouseReleaseEvent(event);
}

void TotpCard::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    if ((key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space) &&
        (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        emit opened();
        event->accept();
        return;
    }
    QFrame::keyPressEvent(event);
}

void TotpCard::changeEvent(QEvent* event) {
    QFrame::changeEvent(event);
    if ((event->type() == QEvent::LanguageChange || event->type() == QEvent::ParentChange) &&
        LocalizationScope::find(this)) {
        retranslate();
    }
}

void TotpCard::resizeEvent(QResizeEvent* event) {
    QFrame::resizeEvent(event);
    elideTitle();
}

}  // namespace app
