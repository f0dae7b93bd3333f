/*
 * Builds the title block and the cards that pages are put together from. BadgeHeader switches
 * between two sizes, with setLarge() deriving the badge, icon, type and line heights from one
 * flag. PageCard and AuthenticatorLinkCard take their wrapping texts from wrappingLabel(), start
 * with empty ones and are filled later through setHeading() and retranslate(). The link card
 * merges clicks on its button and on its surface into one signal, openRequested().
 */
#include "widgets/page_cards.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QVBoxLayout>

#include "l10n/app_localizations.h"
#include "theme/app_icons.h"
#include "theme/app_style.h"
#include "theme/app_theme.h"
#include "widgets/elided_label.h"

namespace app {

namespace {

// Badge sides in logical pixels for the two sizes; the icon and the corner radius are computed
// from them.
constexpr int kBadgeSize = 48;
constexpr int kLargeBadgeSize = 56;

}  // namespace

QLabel* wrappingLabel(const QString& text, int pixelSize, QWidget* parent, QFont::Weight weight,
                      const QColor& color) {
    QLabel* label = AppStyle::label(text, pixelSize, parent, weight, color);
    // Text with a "<" in it is shown as written instead of being taken for markup.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    // Its height comes from the width it gets: a size policy without the flag would have the
    // layouts use a height guessed for some other width.
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // With the flag set, a layout asks the label how high it must be for the width it really gets.
    policy.setHeightForWidth(true);
    label->setSizePolicy(policy);
    return label;
}

// --- header ---

BadgeHeader::BadgeHeader(const QString& iconName, const QColor& color, bool roundBadge,
                         QWidget* parent)
    : QWidget(parent), iconName_(iconName), color_(color), round_(roundBadge) {
    setObjectName(QStringLiteral("BadgeHeader"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(24, 20, 24, 12);
    row->setSpacing(16);
    icon_ = new QLabel(this);
    icon_->setObjectName(QStringLiteral("headerBadge"));
    icon_->setAlignment(Qt::AlignCenter);
    row->addWidget(icon_, 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout();
    texts->setSpacing(2);
    title_ = new ElidedLabel(this);
    title_->setObjectName(QStringLiteral("headerTitle"));
    subtitle_ = new ElidedLabel(this);
    subtitle_->setObjectName(QStringLiteral("headerSubtitle"));
    texts->addWidget(title_);
    texts->addWidget(subtitle_);
    // The texts take all the width the badge leaves, which is what the elided labels cut to.
    row->addLayout(texts, 1);
    large_ = true;  // so that the call below sets the small type
    setLarge(false);
}

void BadgeHeader::setTexts(const QString& title, const QString& subtitle) {
    title_->setText(title);
    subtitle_->setText(subtitle);
}

void BadgeHeader::setLarge(bool large) {
    // Repeated calls with the same size, for instance on every resize, cost nothing. The early
    // return is also why the constructor has to flip the flag before its first call.
    if (large == large_) {
        return;
    }
    large_ = large;
    const AppTheme& theme = AppTheme::lightTheme();
    const int badge = large ? kLargeBadgeSize : kBadgeSize;
    // A bare icon fills more of its square than one in a circle: at 48 the glyph is 24 in a round
    // badge and 32 without, at 56 it is 28 and 37 (integer division).
    const int glyph = round_ ? badge / 2 : badge * 2 / 3;
    icon_->setFixedSize(badge, badge);
    icon_->setPixmap(AppIcons::pixmap(iconName_, color_, glyph, devicePixelRatioF()));
    if (round_) {
        // The circle is the icon's own colour at 12 percent opacity. HexArgb keeps the alpha in
        // the name; the default format would drop it and paint the full colour. Half the side as
        // radius, 24 for 48, turns the square into a circle.
        QColor tint = color_;
        tint.setAlphaF(0.12);
        icon_->setStyleSheet(QStringLiteral("QLabel#headerBadge { background: %1; border-radius: "
                                            "%2px; }")
                                 .arg(tint.name(QColor::HexArgb))
                                 .arg(badge / 2));
    }
    AppStyle::text(title_, large ? 28 : 22, QFont::Bold);
    AppStyle::text(subtitle_, large ? 15 : 13, QFont::Normal, theme.onSurfaceVariant);
    // The heights are read after the new type is set, since the font metrics follow the current
    // font. Fixing them holds the title and subtitle to one line each.
    const int titleHeight = title_->fontMetrics().height();
    title_->setFixedHeight(titleHeight);
    subtitle_->setFixedHeight(subtitle_->fontMetrics().height());
}

// --- card ---

PageCard::PageCard(QWidget* parent) : QFrame(parent) {
    // A dynamic property can be matched by a style sheet selector; setting it in the constructor
    // has it in place before the style is first applied.
    setProperty("card", true);
    setAttribute(Qt::WA_StyledBackground, true);
    // This is the card's own layout, the one content() hands out. The heading is its first item,
    // so whatever callers append lands below it.
    content_ = new QVBoxLayout(this);
    content_->setContentsMargins(20, 18, 20, 18);
    content_->setSpacing(12);
    const AppTheme& theme = AppTheme::lightTheme();
    title_ = wrappingLabel(QString(), 17, this, QFont::DemiBold);
    title_->setObjectName(QStringLiteral("cardTitle"));
    subtitle_ = wrappingLabel(QString(), 13, this, QFont::Normal, theme.onSurfaceVariant);
    subtitle_->setObjectName(QStringLiteral("cardSubtitle"));
    auto* heading = new QVBoxLayout();
    heading->setSpacing(2);
    heading->addWidget(title_);
    heading->addWidget(subtitle_);
    content_->addLayout(heading);
    // Hidden labels take no room, so a card without a heading starts right with its content.
    title_->hide();
    subtitle_->hide();
}

void PageCard::setHeading(const QString& title, const QString& subtitle) {
    title_->setText(title);
    // Title and subtitle are shown or hidden separately by their own text. A call without a
    // subtitle also clears and hides an earlier one.
    title_->setVisible(!title.isEmpty());
    subtitle_->setText(subtitle);
    subtitle_->setVisible(!subtitle.isEmpty());
}

// --- authenticator card ---

AuthenticatorLinkCard::AuthenticatorLinkCard(QWidget* parent) : QFrame(parent) {
    setObjectName(QStringLiteral("authenticatorLinkCard"));
    setProperty("card", true);
    setAttribute(Qt::WA_StyledBackground, true);
    setCursor(Qt::PointingHandCursor);
    const AppTheme& theme = AppTheme::lightTheme();
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 14, 12, 14);
    row->setSpacing(14);
    // Without stretch the shield and the button keep their own widths, and the texts between them
    // wrap in what remains.
    row->addWidget(AppIcons::label(QStringLiteral("shield"), theme.seed, 28, this), 0,
                   Qt::AlignVCenter);
    auto* texts = new QVBoxLayout();
    texts->setSpacing(2);
    title_ = wrappingLabel(QString(), 16, this, QFont::DemiBold);
    title_->setObjectName(QStringLiteral("authenticatorCardTitle"));
    subtitle_ = wrappingLabel(QString(), 13, this, QFont::Normal, theme.onSurfaceVariant);
    subtitle_->setObjectName(QStringLiteral("authenticatorCardSubtitle"));
    texts->addWidget(title_);
    texts->addWidget(subtitle_);
    row->addLayout(texts, 1);
    button_ = AppStyle::button(AppStyle::Button::Text, QString(), this);
    button_->setObjectName(QStringLiteral("openAuthenticatorButton"));
    // Signal goes straight to signal; the checked flag of clicked() is dropped.
    connect(button_, &QPushButton::clicked, this, &AuthenticatorLinkCard::openRequested);
    row->addWidget(button_, 0, Qt::AlignVCenter);
}

void AuthenticatorLinkCard::retranslate(const AppLocalizations& texts) {
    // The constructor leaves these three texts empty, so the card shows no words until this has
    // run once.
    title_->setText(texts.totpAuthenticatorTitle());
    subtitle_->setText(texts.totpAuthenticatorSubtitle());
    button_->setText(texts.totpOpenAuthenticator());
}

void AuthenticatorLinkCard::mouseReleaseEvent(QMouseEvent* event) {
    // The button handles its own left clicks, so a click on it does not arrive here and ask twice.
    // Clicks on the plain labels do pass through to the card. Releasing outside the card, after
    // dragging off it, cancels the click.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        emit openRequested();
        event->accept();
        return;
    }
    QFrame::mouseReleaseEvent(event);
}

}  // namespace app
