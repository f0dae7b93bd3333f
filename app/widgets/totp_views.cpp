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

#include "services/totp_page_model.h"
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
    if (!context || next >= notices->size()) {
        return;
    }
    SnackBar* bar = SnackBar::show(context, TotpNotices::text(context, notices->at(next)));
    if (next + 1 < notices->size()) {
        QObject::connect(bar, &QObject::destroyed, context,
                         [context, notices, next]() { ShowFrom(context, notices, next + 1); });
    }
}

}  // namespace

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
    }
    return QString();
}

void TotpNotices::show(QWidget* context, const QList<TotpNotice>& notices) {
    if (!context || notices.isEmpty()) {
        return;
    }
    ShowFrom(context, std::make_shared<QList<TotpNotice>>(notices), 0);
}

void alignToLeadingEdge(QLabel* label) {
    label->setAlignment((label->isRightToLeft() ? Qt::AlignRight : Qt::AlignLeft) |
                        Qt::AlignAbsolute | Qt::AlignVCenter);
}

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
    const AppTheme& theme = AppTheme::lightTheme();
    return QStringLiteral(
               "QPushButton:focus { border: 2px solid %1; }"
               "QPushButton[variant=\"primary\"]:focus { border: 2px solid %2; }"
               "QToolButton[variant=\"icon\"]:focus { border: 2px solid %1; }"
               "QCheckBox:focus { outline: none; border: 2px solid %1; border-radius: 6px; }")
        .arg(theme.seed.name(), theme.onSurface.name());
}

bool isTotpDesktop(const QWidget* context) {
    const QWidget* host = overlayHostFor(context);
    return host && host->width() > 768;
}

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

TotpCountdownBar::TotpCountdownBar(QWidget* parent) : QWidget(parent) {
    setFixedHeight(4);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void TotpCountdownBar::setRemaining(int seconds, int period) {
    const double value = TotpPageModel::progress(seconds, period);
    const bool warning = TotpPageModel::isWarning(seconds);
    if (value != value_ || warning != warning_) {
        value_ = value;
        warning_ = warning;
        update();
    }
}

void TotpCountdownBar::paintEvent(QPaintEvent*) {
    const AppTheme& theme = AppTheme::lightTheme();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    QColor track = theme.outline;
    track.setAlphaF(0.35f);
    painter.setBrush(track);
    painter.drawRoundedRect(rect(), 2, 2);
    const int filled = static_cast<int>(width() * value_ + 0.5);
    if (filled > 0) {
        painter.setBrush(warning_ ? theme.warning : theme.seed);
        const QRect bar = isRightToLeft() ? QRect(width() - filled, 0, filled, height())
                                          : QRect(0, 0, filled, height());
        painter.drawRoundedRect(bar, 2, 2);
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
    text_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    row->addWidget(text_, 1);
    if (LocalizationScope::find(this)) {
        retranslate();
    }
}

QString TotpLinkedChip::text() const {
    return full_;
}

void TotpLinkedChip::retranslate() {
    full_ = l10n(this).totpLinkedTo(category_, title_);
    alignToLeadingEdge(text_);
    text_->setToolTip(full_);
    text_->setAccessibleName(full_);
    text_->setText(
        text_->fontMetrics().elidedText(full_, Qt::ElideRight, std::max(0, text_->width())));
}

void TotpLinkedChip::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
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
    setHighlighted(false);
    const AppTheme& theme = AppTheme::lightTheme();

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 12, 8, 12);
    column->setSpacing(6);

    title_ = AppStyle::label(QString(), 15, this, QFont::DemiBold);
    title_->setObjectName(QStringLiteral("totpCardTitle"));
    title_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    column->addWidget(title_);
    subtitle_ = AppStyle::label(item_.label, 13, this, QFont::Normal, theme.onSurfaceVariant);
    subtitle_->setObjectName(QStringLiteral("totpCardSubtitle"));
    subtitle_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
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
    connect(reveal_, &QToolButton::clicked, this, &TotpCard::revealToggled);
    connect(copy_, &QToolButton::clicked, this, &TotpCard::copyRequested);
    connect(delete_, &QToolButton::clicked, this, &TotpCard::deleteRequested);

    countdownRow_ = new QWidget(this);
    auto* countdown = new QHBoxLayout(countdownRow_);
    countdown->setContentsMargins(0, 0, 8, 0);
    countdown->setSpacing(8);
    bar_ = new TotpCountdownBar(countdownRow_);
    bar_->setObjectName(QStringLiteral("totpCountdown"));
    countdown->addWidget(bar_, 1);
    remaining_ = AppStyle::label(QString(), 12, countdownRow_);
    remaining_->setObjectName(QStringLiteral("totpRemaining"));
    countdown->addWidget(remaining_);
    countdownRow_->setVisible(false);
    column->addWidget(countdownRow_);

    if (item_.isLinked()) {
        chip_ = new TotpLinkedChip(*item_.linkedCategory, *item_.linkedTitle, this);
        column->addWidget(chip_);
    }
    code_text_ = TotpPageModel::kNoCode;
    seconds_ = item_.period;
    if (LocalizationScope::find(this)) {
        retranslate();
    }
}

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
    if (revealed_) {
        if (code_->text() != code_text_) {
            code_->setText(code_text_);
        }
        AppStyle::text(code_, 22, QFont::Bold, theme.seed);
    } else {
        const QString bullets(TotpPageModel::bulletCount(code_text_), QChar(0x2022));
        if (code_->text() != bullets) {
            code_->setText(bullets);
        }
        AppStyle::text(code_, 18, QFont::Bold, theme.onSurfaceVariant);
    }
    countdownRow_->setVisible(revealed_);
    if (!revealed_ || !translated_) {
        return;
    }
    const AppLocalizations& texts = l10n(this);
    bar_->setRemaining(seconds_, item_.period);
    const QString left = texts.totpRemainingSeconds(seconds_);
    remaining_->setText(left);
    bar_->setAccessibleName(left);
    AppStyle::text(remaining_, 12, QFont::Normal,
                   TotpPageModel::isWarning(seconds_) ? theme.warning : theme.onSurfaceVariant);
    code_->setAccessibleDescription(code_text_);
}

void TotpCard::setHighlighted(bool highlighted) {
    if (highlighted == highlighted_ && property("highlighted").isValid()) {
        return;
    }
    highlighted_ = highlighted;
    setProperty("highlighted", highlighted);
    style()->unpolish(this);
    style()->polish(this);
    update();
}

void TotpCard::retranslate() {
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
    if (chip_) {
        chip_->retranslate();
    }
    if (!AppIcons::available()) {
        reveal_->setText(revealTip);
        copy_->setText(texts.totpCopyCode());
        delete_->setText(texts.totpDeleteAction());
    }
    showCode();
}

void TotpCard::elideTitle() {
    const QString title = item_.issuer.isEmpty() ? item_.displayName() : item_.issuer;
    title_->setToolTip(title);
    title_->setText(title_->fontMetrics().elidedText(title, Qt::ElideRight, title_->width()));
    subtitle_->setText(
        subtitle_->fontMetrics().elidedText(item_.label, Qt::ElideRight, subtitle_->width()));
}

void TotpCard::mouseReleaseEvent(QMouseEvent* event) {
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
