/*
 * Paints the language rows and runs the modal list in which a locale is chosen. The selector makes
 * one row per supported locale in table order, so a row's position is the index it returns; a
 * click stores that index and ends the overlay with 1, and every other ending gives no choice. A
 * row measures and paints itself with the same text area, fonts and gaps, so a change to one of
 * these has to reach both the size methods and paintEvent.
 */
#include "widgets/language_selector.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QVBoxLayout>

#include "l10n/app_localizations.h"
#include "page_models/settings_page_model.h"
#include "theme/app_icons.h"
#include "theme/app_style.h"
#include "theme/app_theme.h"
#include "utils/app_locale.h"
#include "widgets/localization_scope.h"
#include "widgets/modal_overlay.h"
#include "widgets/page_cards.h"

namespace app {

namespace {

// Pixel sizes shared by measuring and painting. Across a row everything but the text takes 2 * 12
// + 36 + 2 * 12 + 24 = 108 pixels.
constexpr int kBadge = 36;
constexpr int kPad = 12;
constexpr int kGap = 12;
constexpr int kTrailing = 24;
constexpr int kHintGap = 2;

// Works on a copy, so the widget's own font keeps its size and weight.
QFont WithSize(QFont f, int pixels, QFont::Weight weight = QFont::Normal) {
    f.setPixelSize(pixels);
    f.setWeight(weight);
    return f;
}

}  // namespace

LanguageRow::LanguageRow(Trailing trailing, QWidget* parent)
    : QAbstractButton(parent), trailing_(trailing) {
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // A narrower row may wrap its name onto more lines, so layouts must ask for the height that
    // belongs to a width.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void LanguageRow::setContent(const QString& badge, const QString& name, const QString& hint) {
    badge_ = badge;
    name_ = name;
    hint_ = hint;
    // The painting uses name_; the button text and the accessible strings serve assistive tools.
    setText(name);
    setAccessibleName(name);
    setAccessibleDescription(hint);
    // A new text may wrap differently, so the layout has to ask for the size again, besides the
    // repaint.
    updateGeometry();
    update();
}

void LanguageRow::setMarked(bool marked) {
    marked_ = marked;
    // Must precede setChecked, which does nothing on a button that is not checkable. Arrow rows
    // thus never become checked, and painting goes by marked_, not by the checked state that a
    // click toggles.
    setCheckable(trailing_ == Trailing::CheckWhenMarked);
    setChecked(marked);
    update();
}

// The room for wrapped text: a row 300 wide leaves 300 - 108 = 192 pixels, and never less than 40.
// The height is only a bound large enough for measuring. The trailing mark's room is taken off
// even when no mark is drawn, so marking a row does not rewrap it.
QRect LanguageRow::textArea(int width) const {
    return QRect(0, 0, std::max(40, width - 2 * kPad - kBadge - 2 * kGap - kTrailing), 1 << 16);
}

// The taller of badge and texts, plus padding. A name 18 high without a hint gives 36 + 24 = 60; a
// name 36 high with a hint 15 high gives 36 + 2 + 15 = 53, so 77.
int LanguageRow::heightForWidth(int width) const {
    const QRect area = textArea(width);
    int text = QFontMetrics(WithSize(font(), 15, QFont::DemiBold))
                   .boundingRect(area, Qt::TextWordWrap, name_)
                   .height();
    if (!hint_.isEmpty()) {
        text +=
            kHintGap +
            QFontMetrics(WithSize(font(), 12)).boundingRect(area, Qt::TextWordWrap, hint_).height();
    }
    return std::max(kBadge, text) + 2 * kPad;
}

// Wide enough for the name on one line; a name 100 pixels wide asks for 208. The hint is not
// counted in the width and may wrap.
QSize LanguageRow::sizeHint() const {
    const int width = QFontMetrics(WithSize(font(), 15, QFont::DemiBold)).horizontalAdvance(name_) +
                      2 * kPad + kBadge + 2 * kGap + kTrailing;
    return {width, heightForWidth(width)};
}

// Leaves 80 pixels for text, 188 by 60 in all; longer names wrap at that width.
QSize LanguageRow::minimumSizeHint() const {
    return {2 * kPad + kBadge + 2 * kGap + kTrailing + 80, kBadge + 2 * kPad};
}

// Positions are computed for both directions by hand, since a painter does not mirror coordinates
// for a right-to-left widget.
void LanguageRow::paintEvent(QPaintEvent*) {
    const AppTheme& theme = AppTheme::lightTheme();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    // The inset keeps the outline inside the widget: a pen 1.5 wide reaches 0.75 pixels beyond the
    // path it follows.
    const QRectF frame = QRectF(rect()).adjusted(1, 1, -1, -1);
    if (marked_) {
        painter.setPen(QPen(theme.seed, 1.5));
        painter.setBrush(QColor(theme.seed.red(), theme.seed.green(), theme.seed.blue(), 26));
    } else {
        painter.setPen(Qt::NoPen);
        painter.setBrush(underMouse() ? QColor(0xF1, 0xF3, 0xF4) : QColor(0xF8, 0xF9, 0xFA));
    }
    painter.drawRoundedRect(frame, 12, 12);
    if (hasFocus()) {
        painter.setPen(QPen(theme.seed, 2));
        painter.setBrush(Qt::NoBrush);
        // One pixel further in with a radius one smaller, so the focus ring runs parallel to the
        // frame's corners.
        painter.drawRoundedRect(frame.adjusted(1, 1, -1, -1), 11, 11);
    }

    // The badge.
    const int badgeX = rtl ? width() - kPad - kBadge : kPad;
    const QRect badge(badgeX, (height() - kBadge) / 2, kBadge, kBadge);
    painter.setPen(Qt::NoPen);
    painter.setBrush(theme.seed);
    painter.drawEllipse(badge);
    painter.setPen(Qt::white);
    // Codes of three or more characters get smaller type to fit the circle.
    painter.setFont(WithSize(font(), badge_.size() > 2 ? 11 : 13, QFont::Bold));
    painter.drawText(badge, Qt::AlignCenter, badge_);

    // The texts.
    const QRect area = textArea(width());
    // These fonts and the wrapping flag must match heightForWidth, or the texts would not fit the
    // height the row asked for.
    const QFont nameFont = WithSize(font(), 15, QFont::DemiBold);
    const QFont hintFont = WithSize(font(), 12);
    const int nameHeight =
        QFontMetrics(nameFont).boundingRect(area, Qt::TextWordWrap, name_).height();
    const int hintHeight =
        hint_.isEmpty()
            ? 0
            : QFontMetrics(hintFont).boundingRect(area, Qt::TextWordWrap, hint_).height();
    const int block = nameHeight + (hint_.isEmpty() ? 0 : kHintGap + hintHeight);
    // In a row 300 wide the text starts at 12 + 36 + 12 = 60, or in right-to-left at 300 - 12 - 36
    // - 12 - 192 = 48, just past the mark and its gap.
    const int textX = rtl ? width() - kPad - kBadge - kGap - area.width() : kPad + kBadge + kGap;
    // Resolves the side from the row's direction and marks it absolute, so names in either script
    // line up at the same edge.
    const int leading = int(QStyle::visualAlignment(layoutDirection(), Qt::AlignLeft));
    // Name and hint are centred as one block: in a row 77 high a block of 53 starts at 12.
    int y = (height() - block) / 2;
    painter.setFont(nameFont);
    painter.setPen(theme.onSurface);
    painter.drawText(QRect(textX, y, area.width(), nameHeight), leading | Qt::TextWordWrap, name_);
    if (!hint_.isEmpty()) {
        y += nameHeight + kHintGap;
        painter.setFont(hintFont);
        painter.setPen(theme.onSurfaceVariant);
        painter.drawText(QRect(textX, y, area.width(), hintHeight), leading | Qt::TextWordWrap,
                         hint_);
    }

    // The trailing mark.
    QString icon;
    QColor color = theme.onSurfaceVariant;
    if (trailing_ == Trailing::Arrow) {
        // Forward points to the left in a right-to-left row.
        icon = rtl ? QStringLiteral("chevron_left") : QStringLiteral("chevron_right");
    } else if (marked_) {
        icon = QStringLiteral("check_circle");
        color = theme.seed;
    }
    if (!icon.isEmpty()) {
        // Rendered for the screen's pixel ratio, then drawn into a square of 24 logical pixels,
        // which keeps it sharp on dense displays.
        const QPixmap mark = AppIcons::pixmap(icon, color, kTrailing, devicePixelRatioF());
        const int x = rtl ? kPad : width() - kPad - kTrailing;
        painter.drawPixmap(QRect(x, (height() - kTrailing) / 2, kTrailing, kTrailing), mark);
    }
}

QCoro::Task<std::optional<size_t>> LanguageSelector::choose(QWidget* context,
                                                            std::optional<size_t> marked,
                                                            bool wide) {
    const AppLocalizations& t = l10n(context);
    const AppTheme& theme = AppTheme::lightTheme();
    ModalOverlay* overlay = nullptr;
    QWidget* panel = nullptr;
    if (wide) {
        // No title is passed, because the heading is part of the content that dialog and sheet
        // share.
        auto* dialog = new AppDialog(context, QString());
        dialog->setMaximumPanelWidth(kDialogWidth);
        overlay = dialog;
        panel = dialog->panel();
    } else {
        overlay = new BottomSheet(context);
        panel = overlay->panel();
    }
    overlay->setObjectName(QStringLiteral("languageSelector"));
    auto* content = new QWidget(panel);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto* head = new QHBoxLayout();
    head->setSpacing(10);
    head->addWidget(AppIcons::label(QStringLiteral("language"), theme.seed, 24, content));
    QLabel* title = wrappingLabel(t.settingsLanguageTitle(), 18, content, QFont::Bold);
    title->setObjectName(QStringLiteral("languageSelectorTitle"));
    head->addWidget(title, 1);
    column->addLayout(head);
    column->addWidget(wrappingLabel(t.settingsLanguageSubtitle(), 13, content, QFont::Normal,
                                    theme.onSurfaceVariant));

    auto* scroll = new QScrollArea(content);
    scroll->setObjectName(QStringLiteral("languageList"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Keeps the scroll area itself out of the tab order, so the focus moves between the rows.
    scroll->setFocusPolicy(Qt::NoFocus);
    auto* list = new QWidget(scroll);
    auto* rows = new QVBoxLayout(list);
    rows->setContentsMargins(0, 4, 0, 4);
    rows->setSpacing(6);
    const std::vector<AppLocale>& supported = supportedAppLocales();
    // Lives in the coroutine's frame, which is suspended while the overlay is open; the click
    // handlers write to it by reference.
    std::optional<size_t> chosen;
    LanguageRow* markedRow = nullptr;
    for (size_t i = 0; i < supported.size(); ++i) {
        auto* row = new LanguageRow(LanguageRow::Trailing::CheckWhenMarked, list);
        row->setObjectName(QStringLiteral("languageRow_") + supported[i].toString());
        row->setContent(SettingsPageModel::languageBadge(supported[i]),
                        SettingsPageModel::languageName(supported[i], t));
        // An empty optional equals no index, so without a current locale no row is marked.
        row->setMarked(marked == i);
        if (marked == i) {
            markedRow = row;
        }
        QObject::connect(row, &QAbstractButton::clicked, overlay, [overlay, i, &chosen]() {
            // Stored before done(), since ending the overlay lets the waiting coroutine go on and
            // read it. A click on the marked row counts as a choice too.
            chosen = i;
            overlay->done(1);
        });
        rows->addWidget(row);
    }
    scroll->setWidget(list);
    // At most 80 % of the window (the sheet) or what fits in the dialog.
    const QWidget* window = context->window();
    // A dialog in a window 600 high gets min(520, 380) = 380; a sheet in one 800 high gets 640 -
    // 140 = 500.
    const int room =
        wide ? std::min(520, window->height() - 220) : int(window->height() * 0.8) - 140;
    // A list that fits keeps its full height, a longer one is cut to the room and scrolls: with
    // room 500, a list of 300 has the minimum 300 and one of 700 the minimum 500. The floor of 120
    // applies to both limits, so the minimum cannot exceed the maximum.
    scroll->setMinimumHeight(std::max(120, std::min(room, list->sizeHint().height())));
    scroll->setMaximumHeight(std::max(120, room));
    column->addWidget(scroll, 1);
    if (wide) {
        // The cast holds because the same flag made the overlay an AppDialog above. Its button
        // ends with 0, which means no choice.
        auto* dialog = static_cast<AppDialog*>(overlay);
        dialog->setContent(content);
        dialog->addButton(t.dialogDismissButton(), 0);
    } else {
        overlay->panelLayout()->addWidget(content);
        overlay->panelLayout()->setContentsMargins(16, 12, 16, 16);
    }
    overlay->open();
    // After open(), because scrolling to a row depends on its place in the laid-out list.
    if (markedRow) {
        markedRow->setFocus();
        scroll->ensureWidgetVisible(markedRow);
    }
    const int result = co_await overlay->exec();
    // Only the row handlers end with 1, so chosen is set whenever it is returned.
    co_return result == 1 ? chosen : std::nullopt;
}

}  // namespace app
