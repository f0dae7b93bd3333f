/*
 * Draws the generator tab and keeps its controls in step with a page model that holds the
 * password, the length and the character options. The slider and switches call the model's
 * setters, its changed signal runs redraw(), and redraw() writes the model's state back to the
 * widgets. build() creates the widgets once; arrange() then moves the same cards between three
 * layouts as the width changes. Texts come separately through retranslate(), which needs a
 * localization scope and may first run in showEvent(). Generating and copying yield an outcome
 * that showOutcome() turns into a snack bar.
 */
#include "pages/password_generator_page.h"

#include <QEvent>
#include <QFontDatabase>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>

#include "pages/totp_page.h"
#include "theme/app_icons.h"
#include "theme/app_style.h"
#include "theme/app_theme.h"
#include "utils/detached_task.h"
#include "widgets/localization_scope.h"
#include "widgets/page_cards.h"
#include "widgets/route_stack.h"
#include "widgets/secret_text_box.h"
#include "widgets/sidebar_items.h"
#include "widgets/snack_bar.h"
#include "widgets/status_meters.h"
#include "widgets/switch_tile.h"

namespace app {

namespace {

using Kind = GeneratorOutcome::Kind;

// A tip: a small round dot in the middle of its first line, and its text.
QWidget* TipItem(QLabel** text, QWidget* parent) {
    const AppTheme& theme = AppTheme::lightTheme();
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    *text = wrappingLabel(QString(), 14, row, QFont::Normal, theme.onSurface);
    auto* dot = new QWidget(row);
    dot->setFixedSize(6, 6);
    dot->setAttribute(Qt::WA_StyledBackground, true);
    // The radius of 3 is half the 6 pixel side, which turns the square into a circle.
    dot->setStyleSheet(
        QStringLiteral("background: %1; border-radius: 3px;").arg(theme.seed.name()));
    auto* dotColumn = new QVBoxLayout();
    // The top margin centres the dot on one line of text, so the label must exist first for its
    // font metrics: with a line height of 20 it is (20 - 6) / 2 = 7 pixels. The stretch below
    // keeps the dot at the first line when the tip wraps.
    dotColumn->setContentsMargins(0, ((*text)->fontMetrics().height() - 6) / 2, 0, 0);
    dotColumn->addWidget(dot);
    dotColumn->addStretch(1);
    layout->addLayout(dotColumn);
    layout->addWidget(*text, 1);
    return row;
}

}  // namespace

// The model is made in the initializer list because build() already reads its length. As a child
// of the page it is deleted with it.
PasswordGeneratorPage::PasswordGeneratorPage(TabSwitch onItemTapped, QWidget* parent)
    : ShellPage(tabs::kGenerator, std::move(onItemTapped), parent),
      model_(new PasswordGeneratorPageModel(this)) {
    build();
}

// Same page, but the model draws its random bytes from the given function, which lets a caller fix
// the result.
PasswordGeneratorPage::PasswordGeneratorPage(TabSwitch onItemTapped, RandomSource::Fill random,
                                             QWidget* parent)
    : ShellPage(tabs::kGenerator, std::move(onItemTapped), parent),
      model_(new PasswordGeneratorPageModel(std::move(random), this)) {
    build();
}

// Runs once, from the constructors. It leaves the cards out of the grid and the texts empty:
// arrange() places the cards, and retranslate() fills the texts once a localization scope is
// found.
void PasswordGeneratorPage::build() {
    setObjectName(QStringLiteral("PasswordGeneratorPage"));
    const AppTheme& theme = AppTheme::lightTheme();
    outer_ = new QVBoxLayout(body());
    outer_->setContentsMargins(0, 0, 0, 0);
    outer_->setSpacing(0);

    header_ = new BadgeHeader(QStringLiteral("vpn_key"), theme.seed, false, body());
    header_->setObjectName(QStringLiteral("generatorHeader"));
    outer_->addWidget(header_);

    scroll_ = new QScrollArea(body());
    scroll_->setObjectName(QStringLiteral("generatorScroll"));
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Not a stop of its own: Tab goes from control to control, and the area follows the focus.
    scroll_->setFocusPolicy(Qt::NoFocus);
    auto* scrollContent = new QWidget(scroll_);
    auto* centre = new QHBoxLayout(scrollContent);
    centre->setContentsMargins(0, 0, 0, 0);
    column_ = new QWidget(scrollContent);
    column_->setObjectName(QStringLiteral("generatorColumn"));
    column_->setMaximumWidth(kMaxContentWidth);
    // Only the vertical alignment is given, so the column takes the full width up to its maximum
    // and sits in the middle of anything wider.
    centre->addWidget(column_, 1, Qt::AlignTop);
    columnLayout_ = new QVBoxLayout(column_);
    columnLayout_->setContentsMargins(0, 0, 0, 24);
    columnLayout_->setSpacing(0);
    auto* cardsBox = new QWidget(column_);
    cards_ = new QGridLayout(cardsBox);
    cards_->setContentsMargins(24, 8, 24, 0);
    cards_->setSpacing(16);
    columnLayout_->addWidget(cardsBox);
    columnLayout_->addStretch(1);
    scroll_->setWidget(scrollContent);
    outer_->addWidget(scroll_, 1);

    authenticatorCard_ = new AuthenticatorLinkCard(cardsBox);
    connect(authenticatorCard_, &AuthenticatorLinkCard::openRequested, this,
            &PasswordGeneratorPage::openAuthenticator);

    // The generated password.
    passwordCard_ = new PageCard(cardsBox);
    passwordCard_->setObjectName(QStringLiteral("generatedPasswordCard"));
    auto* box = new QFrame(passwordCard_);
    box->setObjectName(QStringLiteral("generatedPasswordBox"));
    box->setAttribute(Qt::WA_StyledBackground, true);
    // The object name in the selector keeps the border on this frame. A plain QFrame rule would
    // also reach child widgets derived from QFrame, labels among them.
    box->setStyleSheet(QStringLiteral("QFrame#generatedPasswordBox { background: #F3F5F8;"
                                      " border: 1px solid %1; border-radius: 10px; }")
                           .arg(theme.outline.name()));
    auto* boxRow = new QHBoxLayout(box);
    boxRow->setContentsMargins(12, 8, 6, 8);
    boxRow->setSpacing(6);
    passwordBox_ = new SecretTextBox(box);
    passwordBox_->setObjectName(QStringLiteral("generatedPasswordText"));
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPixelSize(18);
    passwordBox_->setFont(mono);
    // Characters of a password read left to right in every language.
    passwordBox_->setLayoutDirection(Qt::LeftToRight);
    // The unfocused box has a transparent border as wide as the focused one, so the text does not
    // shift by 2 pixels when the focus arrives.
    passwordBox_->setStyleSheet(
        QStringLiteral("QLineEdit { background: transparent; border: 2px solid transparent;"
                       " border-radius: 6px; padding: 2px 2px; }"
                       "QLineEdit:focus { border: 2px solid %1; padding: 2px 2px; }")
            .arg(theme.seed.name()));
    boxRow->addWidget(passwordBox_, 1);
    copyButton_ =
        AppStyle::iconButton(QStringLiteral("content_copy"), QString(), box, theme.seed, 20);
    copyButton_->setObjectName(QStringLiteral("copyGeneratedPassword"));
    boxRow->addWidget(copyButton_, 0, Qt::AlignVCenter);
    passwordCard_->content()->addWidget(box);
    // The button copies the model's password, not the text in the box. Capturing this is enough
    // for the click, since the connection ends with the page; copyPassword() guards its own wait.
    connect(copyButton_, &QToolButton::clicked, this,
            [this]() { startDetached(copyPassword(), QStringLiteral("Generator copy")); });
    // The box's own copy request carries its text, so it goes to the static copy() with a guarded
    // pointer instead of a member call, and the coroutine can outlive the page.
    QPointer<PasswordGeneratorPage> self(this);
    connect(passwordBox_, &SecretTextBox::copyRequested, this, [self](const QString& text) {
        startDetached(copy(self, text), QStringLiteral("Generator copy"));
    });

    auto* strengthRow = new QHBoxLayout();
    strengthRow->setSpacing(10);
    strengthCaption_ =
        AppStyle::label(QString(), 14, passwordCard_, QFont::Normal, theme.onSurfaceVariant);
    strengthBar_ = new SegmentBar(PasswordGeneratorPageModel::kSegments, passwordCard_);
    strengthText_ = AppStyle::label(QString(), 14, passwordCard_, QFont::DemiBold);
    strengthText_->setObjectName(QStringLiteral("strengthText"));
    strengthRow->addWidget(strengthCaption_);
    strengthRow->addWidget(strengthBar_);
    strengthRow->addWidget(strengthText_);
    strengthRow->addStretch(1);
    passwordCard_->content()->addLayout(strengthRow);

    generateButton_ = AppStyle::button(AppStyle::Button::Primary, QString(), passwordCard_,
                                       QStringLiteral("refresh"));
    generateButton_->setObjectName(QStringLiteral("generatePasswordButton"));
    generateButton_->setMinimumHeight(44);
    passwordCard_->content()->addWidget(generateButton_);
    connect(generateButton_, &QPushButton::clicked, this, &PasswordGeneratorPage::generatePassword);

    // The options.
    optionsCard_ = new PageCard(cardsBox);
    optionsCard_->setObjectName(QStringLiteral("passwordOptionsCard"));
    auto* lengthRow = new QHBoxLayout();
    lengthLabel_ = AppStyle::label(QString(), 14, optionsCard_, QFont::DemiBold);
    lengthValue_ = AppStyle::label(QString(), 16, optionsCard_, QFont::Bold, theme.seed);
    lengthValue_->setObjectName(QStringLiteral("passwordLengthValue"));
    lengthRow->addWidget(lengthLabel_, 1);
    lengthRow->addWidget(lengthValue_);
    optionsCard_->content()->addLayout(lengthRow);
    slider_ = new QSlider(Qt::Horizontal, optionsCard_);
    slider_->setObjectName(QStringLiteral("passwordLengthSlider"));
    // The range comes before the value, because QSlider clamps a value to its current range and
    // would otherwise cut the length to its default limits.
    slider_->setRange(PasswordGeneratorPageModel::kMinLength,
                      PasswordGeneratorPageModel::kMaxLength);
    slider_->setSingleStep(1);
    slider_->setPageStep(4);
    // Set before valueChanged is connected below, so filling in the starting length does not call
    // the model's setter.
    slider_->setValue(model_->length());
    slider_->setFocusPolicy(Qt::StrongFocus);
    styleSlider();
    optionsCard_->content()->addWidget(slider_);
    connect(slider_, &QSlider::valueChanged, this, [this](int value) { model_->setLength(value); });
    // The order uppercase, lowercase, numbers, symbols is shared by this table, the names below,
    // the texts in retranslate() and the flags in redraw(). A change in one place must be made in
    // all four, or a switch would show one option and set another.
    void (PasswordGeneratorPageModel::*setters[4])(bool) = {
        &PasswordGeneratorPageModel::setUppercase, &PasswordGeneratorPageModel::setLowercase,
        &PasswordGeneratorPageModel::setNumbers, &PasswordGeneratorPageModel::setSymbols};
    const char* names[4] = {"uppercaseSwitch", "lowercaseSwitch", "numbersSwitch", "symbolsSwitch"};
    for (int i = 0; i < 4; ++i) {
        switches_[i] = new SwitchTile(optionsCard_);
        switches_[i]->setObjectName(QString::fromLatin1(names[i]));
        optionsCard_->content()->addWidget(switches_[i]);
        // Copied into the lambda by value, since the table is a local of build() and is gone by
        // the time a switch is toggled.
        const auto setter = setters[i];
        connect(switches_[i], &SwitchTile::toggled, this,
                [this, setter](bool on) { (model_->*setter)(on); });
    }

    // The tips.
    tipsCard_ = new PageCard(cardsBox);
    tipsCard_->setObjectName(QStringLiteral("securityTipsCard"));
    // TipItem() stores each new label through the pointer it is given, so tips_ is filled here and
    // retranslate() can set the texts by index.
    for (QLabel*& tip : tips_) {
        tipsCard_->content()->addWidget(TipItem(&tip, tipsCard_));
    }

    connect(model_, &PasswordGeneratorPageModel::changed, this, &PasswordGeneratorPage::redraw);
    // Without a scope there are no texts to fetch yet, and showEvent() tries again. With one,
    // arrange() below runs retranslate() a second time, because the tips heading depends on the
    // arrangement it chooses.
    if (LocalizationScope::find(this)) {
        retranslate();
    }
    arrange();
    // Needed for the page without texts: retranslate() ends in a redraw, but it may not have run,
    // and the length, switches and strength colour must still show the model's state.
    redraw();
}

// Picks one of three arrangements and rebuilds the grid only when the choice changes, so it can be
// called on every resize. The width counts only in the wide layout: exactly kSideColumnBreakpoint
// still gives Stacked, and one pixel more gives Side.
void PasswordGeneratorPage::arrange() {
    const Arrangement wanted = !isWideLayout()                   ? Arrangement::Narrow
                               : width() > kSideColumnBreakpoint ? Arrangement::Side
                                                                 : Arrangement::Stacked;
    if (wanted == arrangement_) {
        return;
    }
    arrangement_ = wanted;
    // Narrow: the header stays above the scrolling column; wide: it scrolls with the cards.
    if (wanted == Arrangement::Narrow) {
        // Taking the header out of a layout that does not hold it does nothing, so the previous
        // arrangement need not be known. Inserting it also changes its parent: body() for the
        // outer layout, the column for the scrolling one.
        columnLayout_->removeWidget(header_);
        outer_->insertWidget(0, header_);
    } else {
        outer_->removeWidget(header_);
        columnLayout_->insertWidget(0, header_);
    }
    header_->setLarge(wanted == Arrangement::Side);
    for (QWidget* card :
         {static_cast<QWidget*>(authenticatorCard_), static_cast<QWidget*>(passwordCard_),
          static_cast<QWidget*>(optionsCard_), static_cast<QWidget*>(tipsCard_)}) {
        // All cards leave the grid before any is placed again, since a card left behind would keep
        // its old cell and could share it with another.
        cards_->removeWidget(card);
    }
    // In the wide arrangements this card is not put back into the grid, so it has to be hidden or
    // it would stay drawn at its last position.
    authenticatorCard_->setVisible(wanted == Arrangement::Narrow);
    // Undoes the fixed width of the Side arrangement, which sets both the minimum and the maximum.
    // Otherwise the tips would stay narrow after a change from Side to Stacked.
    tipsCard_->setMinimumWidth(0);
    tipsCard_->setMaximumWidth(QWIDGETSIZE_MAX);
    cards_->setColumnStretch(0, 1);
    // With no stretch the second column takes only the width of what is in it: the fixed tips
    // column in Side, and nothing in the other two arrangements.
    cards_->setColumnStretch(1, 0);
    switch (wanted) {
        case Arrangement::Narrow:
            cards_->addWidget(authenticatorCard_, 0, 0);
            cards_->addWidget(passwordCard_, 1, 0);
            cards_->addWidget(optionsCard_, 2, 0);
            cards_->addWidget(tipsCard_, 3, 0);
            break;
        case Arrangement::Stacked:
            cards_->addWidget(passwordCard_, 0, 0);
            cards_->addWidget(optionsCard_, 1, 0);
            cards_->addWidget(tipsCard_, 2, 0);
            break;
        case Arrangement::Side:
        // Never chosen above; it is listed so that the switch covers the value that stands for no
        // arrangement yet.
        case Arrangement::None:
            cards_->addWidget(passwordCard_, 0, 0);
            cards_->addWidget(optionsCard_, 1, 0);
            // Row 0, column 1, two rows high and one column wide: the tips stand beside both the
            // password and the options card, and the top alignment keeps them from stretching to
            // the height of the two.
            cards_->addWidget(tipsCard_, 0, 1, 2, 1, Qt::AlignTop);
            tipsCard_->setFixedWidth(kTipsColumnWidth);
            break;
    }
    cards_->setContentsMargins(wanted == Arrangement::Narrow ? 16 : 24, 8,
                               wanted == Arrangement::Narrow ? 16 : 24, 0);
    // The tips heading differs between narrow and wide, so the texts are set again. Before the
    // first translation this is skipped, as there may be no scope to read from.
    if (translated_) {
        retranslate();
    }
    tabSidebarFirst();
}

// Callers make sure of a localization scope first, or rely on translated_, which records that one
// was found before. The flag is set at the start because the redraw() at the end reads it to
// decide whether the strength word can be written.
void PasswordGeneratorPage::retranslate() {
    translated_ = true;
    const AppLocalizations& texts = l10n(this);
    header_->setTexts(texts.passwordGeneratorTitle(), texts.passwordGeneratorSubtitle());
    authenticatorCard_->retranslate(texts);
    passwordCard_->setHeading(texts.generatedPasswordTitle(), texts.generatedPasswordSubtitle());
    passwordBox_->setPlaceholderText(texts.generatedPasswordSubtitle());
    passwordBox_->setAccessibleName(texts.generatedPasswordTitle());
    copyButton_->setToolTip(texts.quickSearchCopyPassword());
    copyButton_->setAccessibleName(texts.quickSearchCopyPassword());
    strengthCaption_->setText(texts.strengthLabel());
    generateButton_->setText(texts.generateNewPassword());
    optionsCard_->setHeading(texts.passwordOptionsTitle(), texts.passwordOptionsSubtitle());
    lengthLabel_->setText(texts.passwordLengthLabel());
    slider_->setAccessibleName(texts.passwordLengthLabel());
    switches_[0]->setText(texts.uppercaseLetters());
    switches_[1]->setText(texts.lowercaseLetters());
    switches_[2]->setText(texts.numbersLabel());
    switches_[3]->setText(texts.symbolsLabel());
    tipsCard_->setHeading(arrangement_ == Arrangement::Narrow ? texts.passwordSecurityTipsTitle()
                                                              : texts.securityTipsTitle());
    tips_[0]->setText(texts.tipUse12Chars());
    tips_[1]->setText(texts.tipMixCharacters());
    tips_[2]->setText(texts.tipAvoidPersonalInfo());
    tips_[3]->setText(texts.tipUniquePasswords());
    tips_[4]->setText(texts.tipChangeRegularly());
    redraw();
}

// Copies the model's state to the widgets and is safe to repeat. The box, slider and switches are
// written only where they differ, so the control whose own signal led here is left alone.
void PasswordGeneratorPage::redraw() {
    const QString password = model_->password();
    if (passwordBox_->text() != password) {
        passwordBox_->setSecret(password);
    }
    copyButton_->setVisible(model_->hasPassword());
    lengthValue_->setText(QString::number(model_->length()));
    if (slider_->value() != model_->length()) {
        // This emits valueChanged and so calls setLength() again, with the length the model
        // already holds as long as it lies within the slider's range.
        slider_->setValue(model_->length());
    }
    const PasswordGeneratorOptions& options = model_->options();
    const bool on[4] = {options.includeUppercase, options.includeLowercase, options.includeNumbers,
                        options.includeSymbols};
    for (int i = 0; i < 4; ++i) {
        if (switches_[i]->isChecked() != on[i]) {
            switches_[i]->setChecked(on[i]);
        }
    }
    const PasswordStrengthLook look = PasswordGeneratorPageModel::look(model_->strength());
    const QColor color = QColor::fromRgba(look.color);
    strengthBar_->setLit(look.segments, color);
    if (translated_) {
        const AppLocalizations& texts = l10n(this);
        // The look holds a pointer to a text function, not a finished word, so calling it on the
        // current texts gives the strength in the new language after a language change.
        const QString label = (texts.*look.label)();
        strengthText_->setText(label);
        strengthBar_->setAccessibleName(texts.strengthLabel() + QLatin1Char(' ') + label);
    }
    AppStyle::text(strengthText_, 14, QFont::DemiBold, color);
}

void PasswordGeneratorPage::styleSlider() {
    const AppTheme& theme = AppTheme::lightTheme();
    // The filled part runs from the minimum, which right to left is at the right-hand end: the
    // style sheet's "sub-page" is always the left-hand part, so the colours swap there.
    const bool rtl = slider_->layoutDirection() == Qt::RightToLeft;
    // Left to right, %1 is the track colour and %2 the filled one, so the part left of the handle
    // is filled. Right to left they change places, and the part right of the handle is filled. The
    // colours are fixed in the style sheet, so a new direction needs a new call.
    const QString filled = theme.seed.name();
    const QString track = meterTrackColor().name();
    // The negative margins let the handle reach past the 4 pixel groove: 4 + 7 + 7 = 18, its
    // height. With the focus they grow to 8, giving 20, to go with the thicker border.
    slider_->setStyleSheet(
        QStringLiteral("QSlider { min-height: 28px; }"
                       "QSlider::groove:horizontal { height: 4px; background: %1;"
                       " border-radius: 2px; }"
                       "QSlider::sub-page:horizontal { background: %2; border-radius: 2px; }"
                       "QSlider::add-page:horizontal { background: %1; border-radius: 2px; }"
                       "QSlider::handle:horizontal { background: %3; width: 18px; height: 18px;"
                       " margin: -7px 0; border-radius: 9px; border: 2px solid white; }"
                       "QSlider::handle:horizontal:focus { border: 3px solid %4;"
                       " margin: -8px 0; border-radius: 11px; }")
            .arg(rtl ? filled : track, rtl ? track : filled, filled,
                 theme.seed.darker(160).name()));
}

void PasswordGeneratorPage::wideLayoutChanged(bool) {
    arrange();
}

// The wide flag alone is not enough: a resize can cross kSideColumnBreakpoint while the layout
// stays wide, and only the width tells Stacked from Side.
void PasswordGeneratorPage::resizeEvent(QResizeEvent* event) {
    ShellPage::resizeEvent(event);
    arrange();
}

// Catches a page built before it was inside a localization scope. Once translated_ is set, later
// shows do nothing here, and language changes arrive through changeEvent().
void PasswordGeneratorPage::showEvent(QShowEvent* event) {
    ShellPage::showEvent(event);
    if (!translated_ && LocalizationScope::find(this)) {
        retranslate();
    }
}

void PasswordGeneratorPage::changeEvent(QEvent* event) {
    ShellPage::changeEvent(event);
    // Qt passes a new direction on to child widgets before the parent gets this event, so the
    // slider already reports it when its colours are chosen.
    if (event->type() == QEvent::LayoutDirectionChange) {
        styleSlider();
    }
    if (event->type() == QEvent::LanguageChange && LocalizationScope::find(this)) {
        retranslate();
    }
}

// A copy ends after a wait, when the page may no longer be inside a localization scope; the
// outcome is then dropped without a message.
void PasswordGeneratorPage::showOutcome(const GeneratorOutcome& outcome) {
    if (!LocalizationScope::find(this)) {
        return;
    }
    const AppLocalizations& texts = l10n(this);
    const auto shortly = SnackBar::kShortDuration;
    switch (outcome.kind) {
        case Kind::kDone:
            break;
        case Kind::kSelectCharacterType:
            SnackBar::show(this, texts.generatorSelectCharacterType(), shortly);
            break;
        case Kind::kCopiedAutoClear:
            SnackBar::show(this, texts.passwordCopiedAutoClear(), shortly);
            break;
        case Kind::kCopied:
            SnackBar::show(this, texts.passwordCopied(), shortly);
            break;
        case Kind::kCopyFailed:
            // The failure's own text goes into the message, which stays for the default duration,
            // unlike the short notices above.
            SnackBar::show(this, texts.genericError(outcome.text), SnackBar::kDefaultDuration,
                           SnackBar::Kind::Error);
            break;
    }
}

void PasswordGeneratorPage::generatePassword() {
    showOutcome(model_->generatePassword());
}

QCoro::Task<> PasswordGeneratorPage::copyPassword() {
    // The guard is taken before the wait, because the page can be destroyed while the copy runs
    // and this must not be used afterwards.
    QPointer<PasswordGeneratorPage> self(this);
    const GeneratorOutcome outcome = co_await model_->copyPassword();
    if (self) {
        self->showOutcome(outcome);
    }
}

// Static, with the page and the text passed by value, so both live in the coroutine's frame and
// neither depends on the page or on the signal's argument staying alive. The page is tested before
// the model is used and again after the wait.
QCoro::Task<> PasswordGeneratorPage::copy(QPointer<PasswordGeneratorPage> page, QString text) {
    if (!page) {
        co_return;
    }
    const GeneratorOutcome outcome = co_await page->model_->copyText(text);
    text.fill(QChar(0));
    if (page) {
        page->showOutcome(outcome);
    }
}

void PasswordGeneratorPage::openAuthenticator() {
    // On top of the shell, whatever the width: the generator has no tab of its own for it.
    if (RouteStack* stack = RouteStack::of(this)) {
        // The page is created only once a stack is found to take it; without one the request does
        // nothing.
        stack->push(new TotpPage());
    }
}

}  // namespace app
