/*
 * Builds the bottom sheets that show, edit and import authenticator accounts, pick a vault entry
 * to link, and explain the toolbar. The static coroutines create a sheet, await exec() and turn
 * its integer result into an answer, with 0 as the close buttons' result. Storage and code
 * calculation are left to the view and editor models, whose signals update the widgets, while a
 * one-second timer keeps the codes current. Button actions run as detached coroutines holding a
 * QPointer, which must be tested again after every co_await before the sheet is touched.
 * Constructors create widgets with empty texts, and retranslate() fills them.
 */
#include "widgets/totp_sheets.h"

#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <exception>

#include "page_models/totp_page_model.h"
#include "services/totp_service.h"
#include "theme/app_icons.h"
#include "theme/app_style.h"
#include "theme/app_theme.h"
#include "utils/detached_task.h"
#include "utils/log.h"
#include "widgets/direction_edges.h"
#include "widgets/localization_scope.h"
#include "widgets/totp_import_files.h"
#include "widgets/totp_views.h"

namespace app {

namespace {

using Kind = TotpNotice::Kind;

// Results passed to done() must differ from 0, the close buttons' result. This one is answered by
// the view sheet's edit button.
constexpr int kResultEdit = 2;
// Answered by the editor once a save, link, unlink or delete has succeeded, and by the import
// review when its button is pressed.
constexpr int kResultDone = 1;

// A scroll area as tall as its content, so the sheet takes the content's height and scrolls
// only when the window is shorter than that.
class SheetScroll : public QScrollArea {
public:
    // Parented to the panel, while the sheet itself is kept for relayout requests from the event
    // filter.
    explicit SheetScroll(ModalOverlay* sheet) : QScrollArea(sheet->panel()), sheet_(sheet) {
        setWidgetResizable(true);
        setFrameShape(QFrame::NoFrame);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // Keeps Tab from stopping on the area itself, so focus moves straight between the controls
        // inside it.
        setFocusPolicy(Qt::NoFocus);
        // Lets the panel's own background show through behind the content.
        viewport()->setAutoFillBackground(false);
    }
    // The bar's width is added to the content's, so a bar that appears in a short window does not
    // have to take space the content asked for.
    QSize sizeHint() const override {
        const QSize content = widget() ? widget()->sizeHint() : QSize();
        return QSize(content.width() + verticalScrollBar()->sizeHint().width(), content.height());
    }
    // A small minimum lets the layout squeeze the area below its size hint. Scrolling starts
    // exactly then; with the full hint as minimum, the sheet could not shrink to a short window.
    QSize minimumSizeHint() const override { return QSize(0, 48); }

    // Takes ownership of the content through setWidget. The filter compares against widget(), so
    // content has to be handed over here and not through setWidget alone.
    void watch(QWidget* content) {
        setWidget(content);
        content->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // The content grew or shrank (the preview, the error line): the sheet asks for the new
        // height, which the layouts above would otherwise keep from before.
        if (watched == widget() && event->type() == QEvent::LayoutRequest) {
            // The order matters: updateGeometry() drops the size the parent layout has cached, and
            // relayout() then measures with the new one.
            updateGeometry();
            sheet_->relayout();
        }
        // The base filter still runs, since QScrollArea follows its content's events to keep its
        // scroll range right.
        return QScrollArea::eventFilter(watched, event);
    }

private:
    // Not owned. The area lives inside this sheet's panel.
    ModalOverlay* sheet_;
};

// The sheet's scrolling body under its header; answers the body's layout.
QVBoxLayout* ScrollBody(ModalOverlay* sheet, QScrollArea** area = nullptr) {
    // The area takes all the panel height left over (stretch 1), so whatever is added to
    // panelLayout() after this call stays fixed below the scrolling part. Callers add rows to the
    // returned layout; `area` is for those that also need the scroll area.
    auto* scroll = new SheetScroll(sheet);
    auto* body = new QWidget(scroll);
    body->setObjectName(QStringLiteral("totpSheetBody"));
    auto* layout = new QVBoxLayout(body);
    // Leaves 4 pixels between the rows and the scroll bar's side.
    layout->setContentsMargins(0, 0, 4, 0);
    layout->setSpacing(8);
    scroll->watch(body);
    sheet->panelLayout()->addWidget(scroll, 1);
    if (area) {
        *area = scroll;
    }
    return layout;
}

// A bold title and a close button at its end.
QLabel* Header(ModalOverlay* sheet, QToolButton** close) {
    // Title and button texts start empty, as the sheet's retranslate() sets them. The button is
    // handed back through `close` for that reason.
    auto* row = new QHBoxLayout();
    row->setSpacing(8);
    QLabel* title = AppStyle::label(QString(), 18, sheet->panel(), QFont::Bold);
    title->setObjectName(QStringLiteral("sheetTitle"));
    title->setWordWrap(true);
    row->addWidget(title, 1);
    *close = AppStyle::iconButton(QStringLiteral("close"), QString(), sheet->panel());
    (*close)->setObjectName(QStringLiteral("sheetCloseButton"));
    (*close)->setFocusPolicy(Qt::StrongFocus);
    // Aligned to the top so that the button stays level with the first line when a long title
    // wraps.
    row->addWidget(*close, 0, Qt::AlignTop);
    sheet->panelLayout()->addLayout(row);
    // Result 0 matches none of the named results, so the awaiting coroutine reads it as a
    // dismissal. With the sheet as context object, the connection ends together with the sheet.
    QObject::connect(*close, &QToolButton::clicked, sheet, [sheet]() { sheet->done(0); });
    return title;
}

QLabel* Caption(QWidget* parent) {
    QLabel* label = AppStyle::label(QString(), 12, parent, QFont::Medium,
                                    AppTheme::lightTheme().onSurfaceVariant);
    label->setWordWrap(true);
    return label;
}

// The same text serves as tool tip and accessible name, since an icon alone says nothing to a
// screen reader. When the icons are not available it becomes the button's visible text too, so
// that the button is not blank.
void SetTip(QToolButton* button, const QString& text) {
    button->setToolTip(text);
    button->setAccessibleName(text);
    if (!AppIcons::available()) {
        button->setText(text);
    }
}

// A field's bullets are the ones the cards show.
const QString kBulletStyle = QStringLiteral("QLineEdit { lineedit-password-character: 8226; }");

// On desktop the button gets a minimum width and height. Elsewhere only the height is set, to 44
// pixels, and the width is left to the layout.
void SizeForDesktop(QPushButton* button, bool desktop, QSize size) {
    if (desktop) {
        button->setMinimumSize(size);
    } else {
        button->setMinimumHeight(44);
    }
}

}  // namespace

// --- View sheet ---

TotpViewSheet::TotpViewSheet(QWidget* context, const TotpItem& item) : BottomSheet(context) {
    setObjectName(QStringLiteral("TotpViewSheet"));
    model_ = new TotpViewModel(item, this);
    const AppTheme& theme = AppTheme::lightTheme();
    // Appended to the panel's existing style sheet, because setStyleSheet() replaces the whole
    // text and would drop the base sheet's look.
    panel()->setStyleSheet(panel()->styleSheet() + TotpFocusStyle() + kBulletStyle);
    const bool desktop = isTotpDesktop(context);

    title_ = Header(this, &close_);
    QVBoxLayout* body = ScrollBody(this);

    // Adds one captioned, read-only box. Captions and boxes are pushed in pairs, so index i in
    // both lists means the same name, and retranslate() relies on that to put the right caption
    // over each box.
    auto addName = [&](const QString& text) {
        QLabel* caption = Caption(panel());
        QLabel* box = AppStyle::label(text, 14, panel());
        box->setObjectName(QStringLiteral("totpNameBox"));
        box->setWordWrap(true);
        box->setTextInteractionFlags(Qt::TextSelectableByMouse);
        box->setStyleSheet(QStringLiteral("QLabel { border: 1px solid %1; border-radius: 8px;"
                                          " padding: 8px 10px; background: white; }")
                               .arg(theme.outline.name()));
        body->addWidget(caption);
        body->addWidget(box);
        nameCaptions_.push_back(caption);
        names_.push_back(box);
    };
    // Empty names get no box. An account with issuer "Mail" and no label shows one box; with both
    // set it shows two, issuer first; with neither it shows one box holding displayName().
    if (!item.issuer.isEmpty()) {
        addName(item.issuer);
    }
    if (!item.label.isEmpty()) {
        addName(item.label);
    }
    if (item.issuer.isEmpty() && item.label.isEmpty()) {
        addName(item.displayName());
    }

    codeCaption_ = Caption(panel());
    body->addSpacing(4);
    body->addWidget(codeCaption_);
    auto* codeRow = new QHBoxLayout();
    // The placeholder keeps the row's height before a code exists. showCode() replaces it as soon
    // as the model has one.
    code_ = AppStyle::label(TotpPageModel::kNoCode, 30, panel(), QFont::Bold, theme.seed);
    code_->setObjectName(QStringLiteral("totpViewCode"));
    QFont codeFont = code_->font();
    codeFont.setLetterSpacing(QFont::AbsoluteSpacing, 4);
    code_->setFont(codeFont);
    codeRow->addWidget(code_, 1);
    copyCode_ = AppStyle::iconButton(QStringLiteral("content_copy"), QString(), panel());
    copyCode_->setObjectName(QStringLiteral("totpViewCopyCode"));
    copyCode_->setFocusPolicy(Qt::StrongFocus);
    codeRow->addWidget(copyCode_);
    body->addLayout(codeRow);
    bar_ = new TotpCountdownBar(panel());
    bar_->setObjectName(QStringLiteral("totpViewCountdown"));
    body->addWidget(bar_);
    remaining_ = AppStyle::label(QString(), 12, panel());
    remaining_->setObjectName(QStringLiteral("totpViewRemaining"));
    body->addWidget(remaining_);

    secretCaption_ = Caption(panel());
    body->addSpacing(4);
    body->addWidget(secretCaption_);
    auto* secretRow = new QHBoxLayout();
    secretRow->setSpacing(4);
    secret_ = new QLineEdit(panel());
    secret_->setObjectName(QStringLiteral("totpViewSecret"));
    secret_->setReadOnly(true);
    secret_->setContextMenuPolicy(Qt::NoContextMenu);
    // The secret is never selected in the box: on X11 a selection becomes the PRIMARY
    // selection, which no clear would take back. The copy button is the way to copy it.
    connect(secret_, &QLineEdit::selectionChanged, secret_, [this]() {
        // deselect() emits selectionChanged again. The test ends that second round, as nothing is
        // selected any more.
        if (secret_->hasSelectedText()) {
            secret_->deselect();
        }
    });
    secretRow->addWidget(secret_, 1);
    revealSecret_ = AppStyle::iconButton(QStringLiteral("visibility"), QString(), panel());
    revealSecret_->setObjectName(QStringLiteral("totpViewRevealSecret"));
    copySecret_ = AppStyle::iconButton(QStringLiteral("content_copy"), QString(), panel());
    copySecret_->setObjectName(QStringLiteral("totpViewCopySecret"));
    for (QToolButton* button : {revealSecret_, copySecret_}) {
        button->setFocusPolicy(Qt::StrongFocus);
        secretRow->addWidget(button);
    }
    body->addLayout(secretRow);

    // The category and title are dereferenced without a further test, so isLinked() has to mean
    // that both are present.
    if (item.isLinked()) {
        body->addWidget(new TotpLinkedChip(*item.linkedCategory, *item.linkedTitle, panel()));
    }

    edit_ = AppStyle::button(AppStyle::Button::Primary, QString(), panel(), QStringLiteral("edit"));
    edit_->setObjectName(QStringLiteral("totpViewEdit"));
    SizeForDesktop(edit_, desktop, QSize(220, 48));
    // Added to the panel and not to the body, so the edit button stays in view while the body
    // scrolls.
    panelLayout()->addWidget(totpSheetActions({edit_}, desktop, panel()));

    // The copy actions can still be waiting when the sheet is closed and destroyed. They get a
    // QPointer, which turns null then, instead of `this`.
    QPointer<TotpViewSheet> self(this);
    connect(edit_, &QPushButton::clicked, this, [this]() { done(kResultEdit); });
    connect(copyCode_, &QToolButton::clicked, this, [self]() {
        startDetached(copy(self, false), QStringLiteral("TotpViewSheet copy code"));
    });
    connect(copySecret_, &QToolButton::clicked, this, [self]() {
        startDetached(copy(self, true), QStringLiteral("TotpViewSheet copy secret"));
    });
    connect(revealSecret_, &QToolButton::clicked, this,
            [this]() { setSecretHidden(!secretHidden_); });
    // showCode() reads the code and the remaining seconds back from the model, so the signal needs
    // no arguments.
    connect(model_, &TotpViewModel::codeChanged, this, [this]() { showCode(); });
    connect(model_, &TotpViewModel::secretLoaded, this,
            [this]() { secret_->setText(model_->secret()); });
    // Each tick only asks the model to refresh; the labels change through codeChanged. The timer
    // is a member, so the ticking ends with the sheet.
    timer_.setInterval(1000);
    connect(&timer_, &QTimer::timeout, model_, &TotpViewModel::refreshCode);
    timer_.start();

    // Sets the echo mode before the secret can arrive, so the secret is never drawn in clear text
    // first. The load comes last, when the secretLoaded connection and all widgets exist.
    setSecretHidden(true);
    retranslate();
    startDetached(model_->loadSecret(), QStringLiteral("TotpViewSheet load secret"));
}

// Answers true only when the edit button closed the sheet; a dismissal gives false. The editor is
// not opened from here, so acting on the answer is up to the caller.
QCoro::Task<bool> TotpViewSheet::show(QWidget* context, TotpItem item) {
    auto* sheet = new TotpViewSheet(context, item);
    sheet->ModalOverlay::open();
    // Enter then does what the sheet is for.
    sheet->edit_->setFocus(Qt::PopupFocusReason);
    const int result = co_await sheet->exec();
    co_return result == kResultEdit;
}

// Switches echo mode, icon and tip together. The icon shows what a click will do: an open eye
// while the secret is hidden, a crossed one while it is visible.
void TotpViewSheet::setSecretHidden(bool hidden) {
    secretHidden_ = hidden;
    secret_->setEchoMode(hidden ? QLineEdit::Password : QLineEdit::Normal);
    AppStyle::setIcon(revealSecret_,
                      hidden ? QStringLiteral("visibility") : QStringLiteral("visibility_off"), {});
    // The constructor calls this too, when a localization scope may not be reachable. The tip is
    // then left as it is, and retranslate() calls this method again to fill it.
    if (LocalizationScope::find(this)) {
        const AppLocalizations& texts = l10n(this);
        SetTip(revealSecret_, hidden ? texts.totpShowSecret() : texts.totpHideSecret());
    }
}

// Runs on each codeChanged and at the end of retranslate(). With an empty code, before the secret
// is loaded for example, it shows the placeholder and still updates the countdown.
void TotpViewSheet::showCode() {
    const AppTheme& theme = AppTheme::lightTheme();
    const QString& code = model_->code();
    alignToLeadingEdge(code_);
    code_->setText(code.isEmpty() ? TotpPageModel::kNoCode : code);
    // A screen reader gets the caption as the name and the digits as the description, so it says
    // what the number is before reading it. The caption must therefore have its text before this
    // runs.
    code_->setAccessibleName(codeCaption_->text());
    code_->setAccessibleDescription(code_->text());
    const int remaining = model_->remaining();
    bar_->setRemaining(remaining, model_->item().period, QString());
    const QString left = l10n(this).totpRemainingSeconds(remaining);
    remaining_->setText(left);
    bar_->setAccessibleName(left);
    // The style is applied again on each update because the colour depends on the seconds left:
    // the warning colour while isWarning() holds, the ordinary one after the code renews.
    AppStyle::text(remaining_, 12, QFont::Normal,
                   TotpPageModel::isWarning(remaining) ? theme.warning : theme.onSurfaceVariant);
}

// Static and with the pointer taken by value: the coroutine frame owns its copy, which outlives
// both the calling lambda and the sheet. A member coroutine would hold a bare `this` across the
// wait.
QCoro::Task<> TotpViewSheet::copy(QPointer<TotpViewSheet> sheet, bool secret) {
    if (!sheet) {
        co_return;
    }
    // One co_await per branch: GCC 12 runs both operands of a conditional that is awaited.
    std::optional<TotpNotice> notice;
    if (secret) {
        notice = co_await sheet->model_->copySecret();
    } else {
        notice = co_await sheet->model_->copyCode();
    }
    // The clipboard work may end after the sheet was closed, and there is then no sheet to show
    // the notice on. An empty notice means there is nothing to report.
    if (sheet && notice) {
        TotpNotices::show(sheet, *notice);
    }
}

void TotpViewSheet::retranslate() {
    const AppLocalizations& texts = l10n(this);
    title_->setText(texts.totpViewAccount());
    SetTip(close_, texts.commonClose());
    const TotpItem& item = model_->item();
    // Rebuilds the captions in the order in which the constructor added the boxes. Both places
    // must use the same conditions or a caption lands on the wrong box.
    QStringList captions;
    if (!item.issuer.isEmpty()) {
        captions << texts.totpIssuer();
    }
    // The second half covers an account without any name: its single box holds displayName() and
    // is captioned as a label. Issuer only gives one caption, label only gives one, both give two.
    if (!item.label.isEmpty() || item.issuer.isEmpty()) {
        captions << texts.totpLabel();
    }
    for (int i = 0; i < nameCaptions_.size() && i < captions.size(); ++i) {
        alignToLeadingEdge(names_[i]);
        nameCaptions_[i]->setText(captions[i]);
        names_[i]->setAccessibleName(captions[i]);
    }
    codeCaption_->setText(texts.totpVerificationCode());
    SetTip(copyCode_, texts.totpCopyCode());
    secretCaption_->setText(texts.totpSecret());
    secret_->setAccessibleName(texts.totpSecret());
    SetTip(copySecret_, texts.totpCopySecret());
    edit_->setText(texts.totpEditAccount());
    // Passes the current state back in, which changes nothing but the language of the tip.
    setSecretHidden(secretHidden_);
    // Comes after codeCaption_ has its new text, since showCode() copies that text into the code's
    // accessible name.
    showCode();
}

void TotpViewSheet::changeEvent(QEvent* event) {
    BottomSheet::changeEvent(event);
    // Qt sends this event when the language changes while the sheet is open. The base class
    // handles the event first.
    if (event->type() == QEvent::LanguageChange) {
        retranslate();
    }
}

// --- Editor sheet ---

TotpEditorSheet::TotpEditorSheet(QWidget* context, std::optional<TotpItem> existing)
    : BottomSheet(context) {
    setObjectName(QStringLiteral("TotpEditorSheet"));
    // The model gets its own copy of the account. From here on existing() on the model decides
    // which controls are built, and an empty one means a new account.
    model_ = new TotpEditorModel(existing, this);
    const AppTheme& theme = AppTheme::lightTheme();
    const bool desktop = isTotpDesktop(context);
    panel()->setStyleSheet(panel()->styleSheet() + TotpFocusStyle() + kBulletStyle);

    title_ = Header(this, &close_);
    QVBoxLayout* body = ScrollBody(this);

    // Adds a caption with its field below it to the body. The order of the calls is the order on
    // screen and, since Qt chains focus by creation, the order of the Tab key.
    auto field = [&](QLabel** caption, const char* name) {
        *caption = Caption(panel());
        auto* edit = new QLineEdit(panel());
        edit->setObjectName(QString::fromLatin1(name));
        edit->setMinimumHeight(36);
        body->addWidget(*caption);
        body->addWidget(edit);
        return edit;
    };
    issuer_ = field(&issuerCaption_, "totpIssuerField");
    label_ = field(&labelCaption_, "totpLabelField");
    secretCaption_ = Caption(panel());
    body->addWidget(secretCaption_);
    auto* secretRow = new QHBoxLayout();
    secretRow->setSpacing(4);
    secret_ = new QLineEdit(panel());
    secret_->setObjectName(QStringLiteral("totpSecretField"));
    secret_->setMinimumHeight(36);
    secret_->setEchoMode(QLineEdit::Password);
    secretRow->addWidget(secret_, 1);
    revealSecret_ = AppStyle::iconButton(QStringLiteral("visibility"), QString(), panel());
    revealSecret_->setObjectName(QStringLiteral("totpRevealSecret"));
    copySecret_ = AppStyle::iconButton(QStringLiteral("content_copy"), QString(), panel());
    copySecret_->setObjectName(QStringLiteral("totpCopySecret"));
    for (QToolButton* button : {revealSecret_, copySecret_}) {
        button->setFocusPolicy(Qt::StrongFocus);
        secretRow->addWidget(button);
    }
    body->addLayout(secretRow);
    // Set before textChanged is connected further down, so filling in the stored names does not
    // reach the model as if the user had typed them.
    issuer_->setText(model_->existing() ? model_->existing()->issuer : QString());
    label_->setText(model_->existing() ? model_->existing()->label : QString());

    auto* tools = new QHBoxLayout();
    tools->setSpacing(8);
    generate_ = AppStyle::button(AppStyle::Button::Outlined, QString(), panel(),
                                 QStringLiteral("autorenew"));
    generate_->setObjectName(QStringLiteral("totpGenerateButton"));
    import_ = AppStyle::button(AppStyle::Button::Outlined, QString(), panel(),
                               QStringLiteral("upload_file"));
    import_->setObjectName(QStringLiteral("totpImportFileButton"));
    tools->addWidget(generate_);
    tools->addWidget(import_);
    tools->addStretch(1);
    body->addLayout(tools);

    preview_ = new QWidget(panel());
    preview_->setObjectName(QStringLiteral("totpPreview"));
    auto* previewLayout = new QVBoxLayout(preview_);
    previewLayout->setContentsMargins(0, 4, 0, 0);
    previewLayout->setSpacing(2);
    previewCaption_ = Caption(preview_);
    previewCode_ = AppStyle::label(QString(), 28, preview_, QFont::Bold);
    previewCode_->setObjectName(QStringLiteral("totpPreviewCode"));
    // Under its caption in either direction: digits alone would keep to the left.
    keepToEdge(previewCode_, Qt::AlignLeading | Qt::AlignVCenter);
    previewRemaining_ = Caption(preview_);
    previewLayout->addWidget(previewCaption_);
    previewLayout->addWidget(previewCode_);
    previewLayout->addWidget(previewRemaining_);
    // Hidden until there is a code to show; showPreview() decides that from the model's preview
    // code.
    preview_->setVisible(false);
    body->addWidget(preview_);

    error_ = AppStyle::label(QString(), 13, panel(), QFont::Normal, theme.error);
    error_->setObjectName(QStringLiteral("totpEditorError"));
    error_->setWordWrap(true);
    // The text is fixed and comes from retranslate(), while errorChanged only switches the
    // visibility. Showing it makes the body request a new layout, and the scroll area then resizes
    // the sheet.
    error_->setVisible(false);
    body->addWidget(error_);

    QPointer<TotpEditorSheet> self(this);
    // A stored account gets exactly one of two controls: the link text with its unlink button, or
    // a link button. A new account gets neither, which is why linkedTo_, unlink_ and link_ are
    // tested before use elsewhere.
    if (model_->existing()) {
        const TotpItem& item = *model_->existing();
        if (item.isLinked()) {
            auto* row = new QHBoxLayout();
            linkedTo_ =
                AppStyle::label(QString(), 13, panel(), QFont::Normal, theme.onSurfaceVariant);
            linkedTo_->setObjectName(QStringLiteral("totpEditorLinkedTo"));
            linkedTo_->setWordWrap(true);
            row->addWidget(linkedTo_, 1);
            unlink_ = AppStyle::button(AppStyle::Button::Text, QString(), panel(),
                                       QStringLiteral("link_off"));
            unlink_->setObjectName(QStringLiteral("totpUnlinkButton"));
            row->addWidget(unlink_);
            body->addLayout(row);
            connect(unlink_, &QPushButton::clicked, this,
                    [self]() { startDetached(unlink(self), QStringLiteral("TotpEditor unlink")); });
        } else {
            link_ = AppStyle::button(AppStyle::Button::Outlined, QString(), panel(),
                                     QStringLiteral("link"));
            link_->setObjectName(QStringLiteral("totpLinkButton"));
            body->addWidget(link_, 0, Qt::AlignLeading);
            connect(link_, &QPushButton::clicked, this,
                    [self]() { startDetached(link(self), QStringLiteral("TotpEditor link")); });
        }
    }

    save_ = AppStyle::button(AppStyle::Button::Primary, QString(), panel());
    save_->setObjectName(QStringLiteral("totpSaveButton"));
    SizeForDesktop(save_, desktop, QSize(180, 48));
    QList<QPushButton*> actions{save_};
    if (model_->existing()) {
        delete_ = AppStyle::button(AppStyle::Button::Outlined, QString(), panel(),
                                   QStringLiteral("delete_outline"));
        delete_->setObjectName(QStringLiteral("totpEditorDelete"));
        // Replaces the button's icon with one drawn in the error colour.
        delete_->setIcon(AppIcons::icon(QStringLiteral("delete_outline"), theme.error, 18));
        delete_->setProperty("accent", theme.error);
        SizeForDesktop(delete_, desktop, QSize(180, 48));
        // The list is Delete, Save on desktop and Save, Delete otherwise, and it is passed to
        // totpSheetActions() in that order.
        if (desktop) {
            actions.prepend(delete_);
        } else {
            actions.append(delete_);
        }
        connect(delete_, &QPushButton::clicked, this,
                [self]() { startDetached(remove(self), QStringLiteral("TotpEditor delete")); });
    }
    panelLayout()->addWidget(totpSheetActions(actions, desktop, panel()));

    connect(save_, &QPushButton::clicked, this,
            [self]() { startDetached(save(self), QStringLiteral("TotpEditor save")); });
    for (QLineEdit* edit : {issuer_, label_, secret_}) {
        connect(edit, &QLineEdit::returnPressed, this, [self]() {
            // Return in a field works even while the save button is disabled, so the saving state
            // has to be tested here. Without it a second press could start another save while the
            // first is waiting.
            if (self && !self->model_->isSaving()) {
                startDetached(save(self), QStringLiteral("TotpEditor save"));
            }
        });
    }
    // These connections carry every later change to the model, typed or set by code. A secret that
    // is loaded, generated or imported reaches the model through the third one.
    connect(issuer_, &QLineEdit::textChanged, model_, &TotpEditorModel::setIssuer);
    connect(label_, &QLineEdit::textChanged, model_, &TotpEditorModel::setLabel);
    connect(secret_, &QLineEdit::textChanged, model_, &TotpEditorModel::setSecret);
    connect(revealSecret_, &QToolButton::clicked, this, [this]() {
        obscured_ = !obscured_;
        secret_->setEchoMode(obscured_ ? QLineEdit::Password : QLineEdit::Normal);
        // Besides the echo mode, the icon and the tip depend on obscured_, and retranslate() sets
        // both from it.
        retranslate();
    });
    connect(copySecret_, &QToolButton::clicked, this, [self]() {
        startDetached(copySecret(self), QStringLiteral("TotpEditor copy secret"));
    });
    connect(generate_, &QPushButton::clicked, this,
            [self]() { startDetached(generate(self), QStringLiteral("TotpEditor generate")); });
    connect(import_, &QPushButton::clicked, this, [self]() {
        startDetached(importFile(self), QStringLiteral("TotpEditor file import"));
    });
    connect(model_, &TotpEditorModel::previewChanged, this, [this]() { showPreview(); });
    connect(model_, &TotpEditorModel::errorChanged, this,
            [this]() { error_->setVisible(model_->showsError()); });
    connect(model_, &TotpEditorModel::savingChanged, this, [this]() {
        // Save and link both write the account, so neither button can be pressed while a write is
        // running.
        save_->setEnabled(!model_->isSaving());
        if (link_) {
            link_->setEnabled(!model_->isSaving());
        }
    });
    // The preview code runs out with time even when no field changes, so the model recalculates it
    // every second. The label follows through previewChanged.
    timer_.setInterval(1000);
    connect(&timer_, &QTimer::timeout, model_, &TotpEditorModel::updatePreview);
    timer_.start();

    // Writes into the widgets made above and ends with showPreview(), so it can only run once they
    // all exist.
    retranslate();
    // The stored secret is fetched separately and appears in the field when it arrives. A new
    // account has none to fetch.
    if (model_->existing()) {
        startDetached(loadSecret(self), QStringLiteral("TotpEditor load secret"));
    }
}

// True only when the editor closed after a successful change; closing it without one gives false.
QCoro::Task<bool> TotpEditorSheet::open(QWidget* context, std::optional<TotpItem> existing) {
    auto* sheet = new TotpEditorSheet(context, std::move(existing));
    // Named with its class because this class's own static open() hides the inherited one.
    sheet->ModalOverlay::open();
    sheet->issuer_->setFocus(Qt::PopupFocusReason);
    const int result = co_await sheet->exec();
    co_return result == kResultDone;
}

// Loading, generating and importing all put the secret in through here. Setting the text emits
// textChanged when it differs, and so hands the secret to the model as well.
void TotpEditorSheet::setSecretText(const QString& text) {
    // setText also drops the undo history, which would keep the old secret.
    secret_->setText(text);
}

// Started only by the constructor, so the sheet is certain to exist on entry and is tested just
// after the wait. If no secret comes back, the field is left alone.
QCoro::Task<> TotpEditorSheet::loadSecret(QPointer<TotpEditorSheet> sheet) {
    const std::optional<QString> secret = co_await sheet->model_->loadExistingSecret();
    if (sheet && secret) {
        sheet->setSecretText(*secret);
    }
}

void TotpEditorSheet::showPreview() {
    const QString& code = model_->previewCode();
    // An empty code hides the caption, digits and countdown together, so no stale number stays on
    // screen while the secret is incomplete.
    preview_->setVisible(!code.isEmpty());
    previewCode_->setText(code);
    previewCode_->setAccessibleName(previewCaption_->text());
    previewCode_->setAccessibleDescription(code);
    if (LocalizationScope::find(this)) {
        previewRemaining_->setText(l10n(this).totpRemainingSeconds(model_->previewRemaining()));
    }
    // Showing or hiding the preview changes the height the sheet needs, so the sheet is laid out
    // again at once.
    relayout();
}

// The common end of save, link, unlink and remove. Success closes the sheet. Otherwise it stays
// open with the user's input, and a failure held by the model is shown as a notice; without one
// nothing more happens here.
void TotpEditorSheet::finish(bool done) {
    if (done) {
        // Written with `this` because the parameter has the same name as the method.
        this->done(kResultDone);
    } else if (std::optional<TotpNotice> failure = model_->takeFailure()) {
        TotpNotices::show(this, *failure);
    }
}

// The test for a running save is repeated here because the button and the Return key both lead to
// this point. finish() needs a live sheet, hence the second test after the wait.
QCoro::Task<> TotpEditorSheet::save(QPointer<TotpEditorSheet> sheet) {
    if (!sheet || sheet->model_->isSaving()) {
        co_return;
    }
    const bool saved = co_await sheet->model_->save();
    if (sheet) {
        sheet->finish(saved);
    }
}

// prepareLink() must agree before the picker opens, so the user does not choose an entry for an
// account that cannot be linked yet.
QCoro::Task<> TotpEditorSheet::link(QPointer<TotpEditorSheet> sheet) {
    if (!sheet || sheet->model_->isSaving() || !sheet->model_->prepareLink()) {
        co_return;
    }
    const std::optional<VaultEntryChoice> chosen = co_await VaultEntryPickerSheet::pick(sheet);
    // The picker can stay open for a long time. Either the editor is gone by now or nothing was
    // chosen, and in both cases the account is left as it was.
    if (!sheet || !chosen) {
        co_return;
    }
    const bool linked = co_await sheet->model_->linkTo(chosen->category, chosen->title);
    if (sheet) {
        sheet->finish(linked);
    }
}

// Needs no confirmation, unlike remove(). A successful unlink closes the editor through finish().
QCoro::Task<> TotpEditorSheet::unlink(QPointer<TotpEditorSheet> sheet) {
    if (!sheet) {
        co_return;
    }
    const bool done = co_await sheet->model_->unlink();
    if (sheet) {
        sheet->finish(done);
    }
}

QCoro::Task<> TotpEditorSheet::remove(QPointer<TotpEditorSheet> sheet) {
    if (!sheet) {
        co_return;
    }
    const AppLocalizations& texts = l10n(sheet);
    const bool confirmed =
        co_await AppDialog::confirm(sheet, texts.totpDeleteAction(), texts.totpDeleteConfirm(),
                                    texts.totpDeleteAction(), texts.commonCancel(), true);
    // Nothing is deleted until this point: a cancelled dialog or a closed editor ends the
    // coroutine before the model is asked.
    if (!sheet || !confirmed) {
        co_return;
    }
    const bool removed = co_await sheet->model_->remove();
    if (sheet) {
        sheet->finish(removed);
    }
}

QCoro::Task<> TotpEditorSheet::generate(QPointer<TotpEditorSheet> sheet) {
    if (!sheet) {
        co_return;
    }
    // Asks only when the model says so. Otherwise the coroutine goes straight on without waiting
    // and the new secret appears at once.
    if (sheet->model_->generateNeedsConfirm()) {
        const AppLocalizations& texts = l10n(sheet);
        const bool confirmed = co_await AppDialog::confirm(
            sheet, texts.totpGenerateReplaceTitle(), texts.totpGenerateReplaceMessage(),
            texts.totpGenerateReplaceConfirm(), texts.commonCancel());
        if (!sheet || !confirmed) {
            co_return;
        }
    }
    // Replaces the text of the field and nothing more: the account itself changes when the user
    // saves.
    sheet->setSecretText(TotpEditorModel::generate());
}

// Uses the model's copy method and not the field's own, and shows whatever notice the model gives
// back.
QCoro::Task<> TotpEditorSheet::copySecret(QPointer<TotpEditorSheet> sheet) {
    if (!sheet) {
        co_return;
    }
    const std::optional<TotpNotice> notice = co_await sheet->model_->copySecret();
    if (sheet && notice) {
        TotpNotices::show(sheet, *notice);
    }
}

// Goes through three stages: pick a file, read it as a picture or as text, and let the model
// interpret the result. The sheet can vanish during the first two, so it is tested after each of
// them.
QCoro::Task<> TotpEditorSheet::importFile(QPointer<TotpEditorSheet> sheet) {
    if (!sheet) {
        co_return;
    }
    const std::optional<TotpPickedFile> file =
        co_await TotpImportFiles::pick(sheet, l10n(sheet).totpPickQrImage());
    if (!sheet || !file) {
        co_return;
    }
    // The file name alone chooses the reader. The flag goes to importFile() as well, so the model
    // knows which kind of file the text came from.
    const bool image = TotpService::isImportImageFileName(file->name);
    std::optional<QString> text;
    bool unreadable = false;
    // Read off the UI thread: a picture from its path, a text file as it came.
    if (image) {
        // Named: a temporary made inside a co_await expression is destroyed twice by g++ 12.
        TotpPickedFile picture{file->name, file->path, {}};
        text = co_await TotpImportFiles::decodeQrFile(std::move(picture));
    } else {
        try {
            // A copy, because `file` is const and cannot be moved from. Being a named variable, it
            // also avoids the temporary described for the picture branch.
            TotpPickedFile picked = *file;
            text = co_await TotpImportFiles::readTextInBackground(std::move(picked));
        } catch (const std::exception& e) {
            logLine(QStringLiteral("[TotpEditor] file unreadable: ") + QString::fromUtf8(e.what()));
            // Only a flag is set here. The notice waits until the sheet has been tested below, as
            // it may have closed while the file was being read.
            unreadable = true;
        }
    }
    if (!sheet) {
        co_return;
    }
    if (unreadable) {
        TotpNotices::show(sheet, TotpNotice(Kind::kInvalidSecret));
        co_return;
    }
    const TotpEditorModel::FileImport result = sheet->model_->importFile(text, image);
    // A notice takes precedence and leaves all fields untouched. With neither notice nor fill,
    // nothing changes either.
    if (result.notice) {
        TotpNotices::show(sheet, *result.notice);
        co_return;
    }
    if (result.fill) {
        // A name missing from the import does not erase what is already typed. A fill with an
        // empty issuer and the label "work" changes the label and keeps the issuer, while the
        // secret is replaced in every case.
        if (!result.fill->issuer.isEmpty()) {
            sheet->issuer_->setText(result.fill->issuer);
        }
        if (!result.fill->label.isEmpty()) {
            sheet->label_->setText(result.fill->label);
        }
        sheet->setSecretText(result.fill->secret);
        // Brings the code up to date with the imported secret now instead of at the next timer
        // tick.
        sheet->model_->updatePreview();
    }
}

// Sets every text that depends on the language, plus the reveal icon that depends on obscured_.
// The contents of the three fields are not touched, so a language change keeps unsaved input.
void TotpEditorSheet::retranslate() {
    const AppLocalizations& texts = l10n(this);
    title_->setText(model_->isNew() ? texts.totpAddAccount() : texts.totpEditAccount());
    SetTip(close_, texts.commonClose());
    issuerCaption_->setText(texts.totpIssuer());
    issuer_->setAccessibleName(texts.totpIssuer());
    labelCaption_->setText(texts.totpLabel());
    label_->setAccessibleName(texts.totpLabel());
    secretCaption_->setText(texts.totpSecret());
    secret_->setAccessibleName(texts.totpSecret());
    secret_->setPlaceholderText(texts.totpSecretHint());
    AppStyle::setIcon(revealSecret_,
                      obscured_ ? QStringLiteral("visibility") : QStringLiteral("visibility_off"),
                      {});
    SetTip(revealSecret_, obscured_ ? texts.totpShowSecret() : texts.totpHideSecret());
    SetTip(copySecret_, texts.totpCopySecret());
    generate_->setText(texts.totpGenerateSecret());
    import_->setText(texts.totpPickQrImage());
    previewCaption_->setText(texts.totpVerificationCode());
    error_->setText(texts.totpInvalidSecret());
    // An absent category or title is shown as empty text, so this does not depend on both being
    // present.
    if (linkedTo_ && model_->existing()) {
        linkedTo_->setText(
            texts.totpLinkedTo(model_->existing()->linkedCategory.value_or(QString()),
                               model_->existing()->linkedTitle.value_or(QString())));
    }
    if (unlink_) {
        unlink_->setText(texts.totpUnlinkVault());
    }
    if (link_) {
        link_->setText(texts.totpLinkVault());
    }
    save_->setText(texts.totpSave());
    if (delete_) {
        delete_->setText(texts.totpDeleteAction());
    }
    // Last, because it copies the preview caption's text, set above, into the accessible name of
    // the code.
    showPreview();
}

void TotpEditorSheet::changeEvent(QEvent* event) {
    BottomSheet::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) {
        retranslate();
    }
}

// --- Import review ---

TotpImportReviewSheet::TotpImportReviewSheet(QWidget* context, QList<TotpAccountDraft> drafts,
                                             QList<TotpNotice> skipped)
    : BottomSheet(context), drafts_(std::move(drafts)), skipped_(std::move(skipped)) {
    setObjectName(QStringLiteral("TotpImportReviewSheet"));
    const AppTheme& theme = AppTheme::lightTheme();
    panel()->setStyleSheet(panel()->styleSheet() + TotpFocusStyle());
    title_ = AppStyle::label(QString(), 18, panel(), QFont::Bold);
    title_->setObjectName(QStringLiteral("sheetTitle"));
    title_->setWordWrap(true);
    panelLayout()->addWidget(title_);
    subtitle_ = Caption(panel());
    subtitle_->setObjectName(QStringLiteral("sheetSubtitle"));
    AppStyle::text(subtitle_, 13, QFont::Normal, theme.onSurfaceVariant);
    panelLayout()->addWidget(subtitle_);
    // One line per skipped item, in the same order as skipped_; retranslate() finds each text by
    // that index. The lines stand above the scroll area and so stay visible.
    for (qsizetype i = 0; i < skipped_.size(); ++i) {
        QLabel* line = Caption(panel());
        line->setObjectName(QStringLiteral("totpReviewSkipped"));
        panelLayout()->addWidget(line);
        skippedLines_.push_back(line);
    }

    QVBoxLayout* body = ScrollBody(this);
    body->setSpacing(2);
    // Reads the member and not the parameter, which has been moved from. Each draft adds one check
    // box to checks_, so checks_[i] belongs to drafts_[i], and selected() depends on that.
    for (const TotpAccountDraft& draft : drafts_) {
        auto* check = new QCheckBox(TotpPageModel::reviewTitle(draft), panel());
        check->setObjectName(QStringLiteral("totpReviewRow"));
        // Everything starts ticked: pressing the button at once imports all drafts.
        check->setChecked(true);
        check->setMinimumHeight(28);
        QFont font = check->font();
        font.setPixelSize(14);
        check->setFont(font);
        const QString subtitle = TotpPageModel::reviewSubtitle(draft);
        // The details are a separate label, so the box repeats them as its description for a
        // screen reader that has only the box in focus.
        check->setAccessibleDescription(subtitle);
        QLabel* details =
            AppStyle::label(subtitle, 12, panel(), QFont::Normal, theme.onSurfaceVariant);
        details->setObjectName(QStringLiteral("totpReviewDetails"));
        // Under the row's text, past the check box, on the side the row starts.
        setMirroredMargins(details, QMargins(28, 0, 0, 6));
        keepToEdge(details, Qt::AlignLeading | Qt::AlignVCenter);
        body->addWidget(check);
        body->addWidget(details);
        checks_.push_back(check);
    }
    // Takes up spare height, so a short list stays together at the top.
    body->addStretch(1);

    import_ = AppStyle::button(AppStyle::Button::Primary, QString(), panel());
    import_->setObjectName(QStringLiteral("totpImportSelected"));
    import_->setMinimumHeight(44);
    panelLayout()->addWidget(import_);
    connect(import_, &QPushButton::clicked, this, [this]() { done(kResultDone); });
    retranslate();
}

// Distinguishes two outcomes: nothing at all when the sheet was dismissed, and a list when the
// button was pressed. That list is empty if the user unticked every row.
QCoro::Task<std::optional<QList<TotpAccountDraft>>> TotpImportReviewSheet::ask(
    QWidget* context, QList<TotpAccountDraft> drafts, QList<TotpNotice> skipped) {
    auto* sheet = new TotpImportReviewSheet(context, std::move(drafts), std::move(skipped));
    // The answer is read before the sheet goes away.
    auto answer = std::make_shared<QList<TotpAccountDraft>>();
    // The list is shared between this handler and the coroutine, because the handler fills it
    // while the check boxes still exist and the coroutine reads it after exec(), when `sheet` must
    // no longer be used.
    connect(sheet, &ModalOverlay::finished, sheet, [sheet, answer](int result) {
        if (result == kResultDone) {
            *answer = sheet->selected();
        }
    });
    const int result = co_await sheet->exec();
    if (result != kResultDone) {
        co_return std::nullopt;
    }
    co_return *answer;
}

// Keeps the order of the drafts. With three drafts and the middle box unticked, it gives the
// drafts at positions 0 and 2.
QList<TotpAccountDraft> TotpImportReviewSheet::selected() const {
    QList<TotpAccountDraft> ticked;
    for (qsizetype i = 0; i < checks_.size(); ++i) {
        if (checks_[i]->isChecked()) {
            ticked.push_back(drafts_[i]);
        }
    }
    return ticked;
}

void TotpImportReviewSheet::retranslate() {
    const AppLocalizations& texts = l10n(this);
    title_->setText(texts.totpImportReviewTitle());
    subtitle_->setText(texts.totpImportReviewSubtitle());
    for (qsizetype i = 0; i < skippedLines_.size(); ++i) {
        skippedLines_[i]->setText(TotpNotices::text(this, skipped_[i]));
    }
    import_->setText(texts.totpImportSelected());
}

// Only labels and the button are rewritten, so the ticks survive a language change.
void TotpImportReviewSheet::changeEvent(QEvent* event) {
    BottomSheet::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) {
        retranslate();
    }
}

// --- Vault entry picker ---

namespace {

// One entry: a lock icon, the title and the category under it. A click, Space or Enter (the
// sheet's) chooses it; its accessible name says both.
class EntryRow : public QAbstractButton {
public:
    EntryRow(const VaultEntryChoice& entry, QWidget* parent)
        : QAbstractButton(parent), entry_(entry) {
        setObjectName(QStringLiteral("vaultEntryRow"));
        setFocusPolicy(Qt::StrongFocus);
        setCursor(Qt::PointingHandCursor);
        // Makes Qt repaint the row when the mouse enters or leaves; the hover fill in paintEvent()
        // depends on it.
        setAttribute(Qt::WA_Hover);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // paintEvent() draws the title itself from entry_. The button's text is set in addition,
        // for code that asks the button for it.
        setText(entry.title);
        setAccessibleName(entry.title + QStringLiteral(", ") + entry.category);
    }
    // The height is fixed by the size policy, so each row takes 56 pixels; the width is a starting
    // point and expands.
    QSize sizeHint() const override { return QSize(200, 56); }

protected:
    void paintEvent(QPaintEvent*) override {
        const AppTheme& theme = AppTheme::lightTheme();
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Drawn one pixel inside the edge, so the 2-pixel focus outline is not cut off.
        const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
        if (isDown() || underMouse()) {
            QColor fill = theme.seed;
            fill.setAlphaF(isDown() ? 0.16f : 0.08f);
            painter.setPen(Qt::NoPen);
            painter.setBrush(fill);
            painter.drawRoundedRect(box, 8, 8);
        }
        if (hasFocus()) {
            painter.setPen(QPen(theme.seed, 2));
            painter.setBrush(Qt::NoBrush);
            painter.drawRoundedRect(box, 8, 8);
        }
        const bool rtl = isRightToLeft();
        const int icon = 20;
        // The icon sits 12 pixels from the leading edge. In a row 300 wide it starts at x = 12, or
        // at 300 - 12 - 20 = 268 when the layout runs right to left.
        const QRect iconRect(rtl ? width() - 12 - icon : 12, (height() - icon) / 2, icon, icon);
        painter.drawPixmap(iconRect,
                           AppIcons::pixmap(QStringLiteral("lock"), theme.onSurfaceVariant, icon,
                                            devicePixelRatioF()));
        // Edge, icon and gap give 48. In a row 300 wide the text is then 300 - 48 - 12 = 240 wide,
        // from x = 48, or from x = 12 when mirrored, which leaves the same 16-pixel gap before the
        // icon at 268.
        const int start = 12 + icon + 16;
        const QRect text = rtl ? QRect(12, 8, width() - start - 12, height() - 16)
                               : QRect(start, 8, width() - start - 12, height() - 16);
        QFont titleFont = font();
        titleFont.setPixelSize(14);
        QFont categoryFont = font();
        categoryFont.setPixelSize(12);
        painter.setFont(titleFont);
        painter.setPen(theme.onSurface);
        const QFontMetrics titleMetrics(titleFont);
        // The title takes the upper half of the text area and the category the lower. At a height
        // of 56 the area is 40 high, so each gets 20. Both are shortened with an ellipsis to fit
        // the width.
        painter.drawText(QRect(text.left(), text.top(), text.width(), text.height() / 2),
                         Qt::AlignVCenter | Qt::AlignLeading,
                         titleMetrics.elidedText(entry_.title, Qt::ElideRight, text.width()));
        painter.setFont(categoryFont);
        painter.setPen(theme.onSurfaceVariant);
        const QFontMetrics categoryMetrics(categoryFont);
        painter.drawText(QRect(text.left(), text.center().y(), text.width(), text.height() / 2),
                         Qt::AlignVCenter | Qt::AlignLeading,
                         categoryMetrics.elidedText(entry_.category, Qt::ElideRight, text.width()));
    }

private:
    VaultEntryChoice entry_;
};

}  // namespace

VaultEntryPickerSheet::VaultEntryPickerSheet(QWidget* context, QList<VaultEntryChoice> entries)
    : BottomSheet(context), entries_(std::move(entries)) {
    setObjectName(QStringLiteral("VaultEntryPickerSheet"));
    const AppTheme& theme = AppTheme::lightTheme();
    panelLayout()->setContentsMargins(16, 12, 16, 16);
    title_ = AppStyle::label(QString(), 18, panel(), QFont::Bold);
    title_->setObjectName(QStringLiteral("sheetTitle"));
    panelLayout()->addWidget(title_);
    search_ = AppStyle::searchField(panel(), &clear_);
    search_->setObjectName(QStringLiteral("vaultEntrySearch"));
    panelLayout()->addWidget(search_);
    // Only a change of the trimmed text rebuilds the list. Typing a space after "bank" leaves the
    // query the same, so the rows, and any focus on them, stay.
    connect(search_, &QLineEdit::textChanged, this, [this](const QString& text) {
        const QString trimmed = text.trimmed();
        if (trimmed != query_) {
            query_ = trimmed;
            rebuild();
        }
    });
    listLayout_ = ScrollBody(this, &scroll_);
    listLayout_->setSpacing(0);
    // The body made by ScrollBody() is the parent of all rows and lines, and rows() searches it.
    list_ = scroll_->widget();
    noResults_ = new QWidget(panel());
    auto* empty = new QVBoxLayout(noResults_);
    empty->setContentsMargins(0, 16, 0, 16);
    noResultsTitle_ = AppStyle::label(QString(), 15, noResults_, QFont::Bold);
    noResultsTitle_->setAlignment(Qt::AlignCenter);
    noResultsSubtitle_ =
        AppStyle::label(QString(), 13, noResults_, QFont::Normal, theme.onSurfaceVariant);
    noResultsSubtitle_->setAlignment(Qt::AlignCenter);
    noResultsSubtitle_->setWordWrap(true);
    empty->addWidget(noResultsTitle_);
    empty->addWidget(noResultsSubtitle_);
    panelLayout()->addWidget(noResults_);
    retranslate();
    // Needs the list, the clear action and the no-results widget, so it comes after all of them.
    // It also fills the list that is measured just below.
    rebuild();
    // The sheet keeps the height of the full list while the search narrows it.
    const QWidget* host = parentWidget();
    // A host 800 high gives a limit of 600 - 140 = 460. Three rows and two lines need 3 * 56 + 2 =
    // 170 and get that; ten rows need 569 and are held to 460. In a very low window the floor of
    // 56 still leaves room for one row.
    const int limit = static_cast<int>((host ? host->height() : 800) * 0.75) - 140;
    scroll_->setMinimumHeight(std::max(56, std::min(limit, list_->sizeHint().height())));
}

QCoro::Task<std::optional<VaultEntryChoice>> VaultEntryPickerSheet::pick(QWidget* context) {
    const QList<VaultEntryChoice> entries = VaultEntryChoices::load();
    QPointer<QWidget> guard(context);
    if (!guard) {
        co_return std::nullopt;
    }
    // Without entries there is nothing to choose, so a notice appears in place of an empty sheet,
    // and the answer is the same as for a dismissal.
    if (entries.isEmpty()) {
        TotpNotices::show(context, TotpNotice(Kind::kNoVaultEntries));
        co_return std::nullopt;
    }
    auto* sheet = new VaultEntryPickerSheet(context, entries);
    // The result is a position in the filtered list, not in `entries`. That list is copied as the
    // sheet finishes, since the sheet may be gone when the coroutine goes on.
    auto shown = std::make_shared<QList<VaultEntryChoice>>();
    connect(sheet, &ModalOverlay::finished, sheet,
            [sheet, shown](int) { *shown = sheet->shown(); });
    const int result = co_await sheet->exec();
    // Positions count from 1 because 0 is kept for closing without a choice. The third row answers
    // 3 and is read from index 2, and a result outside the list gives no entry.
    if (result >= 1 && result <= shown->size()) {
        co_return shown->at(result - 1);
    }
    co_return std::nullopt;
}

// Finds the rows by type: the dividing lines are plain frames and do not match.
QList<QWidget*> VaultEntryPickerSheet::rows() const {
    QList<QWidget*> found;
    for (QAbstractButton* row : list_->findChildren<QAbstractButton*>()) {
        found.push_back(row);
    }
    return found;
}

// Throws all rows away and builds them again for the current query. It runs from the constructor
// and from the search field, never from a row's own click, so a row is not deleted while it is
// handling one.
void VaultEntryPickerSheet::rebuild() {
    clear_->setVisible(!query_.isEmpty());
    // Deletes at once and not later, so rows() cannot return rows of the former query. takeAt()
    // removes only the layout's item, hence the widget is deleted separately, and before the item
    // that names it.
    while (QLayoutItem* item = listLayout_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    shown_ = VaultEntryChoices::filter(entries_, query_);
    for (qsizetype i = 0; i < shown_.size(); ++i) {
        // Lines go between rows and not before the first: three rows have two lines.
        if (i > 0) {
            auto* line = new QFrame(list_);
            line->setFixedHeight(1);
            line->setStyleSheet(QStringLiteral("background: #E3E5E9;"));
            listLayout_->addWidget(line);
        }
        auto* row = new EntryRow(shown_[i], list_);
        // The index is captured by value and refers to shown_ as it is now. It stays right because
        // shown_ and the rows are only ever replaced together, here.
        connect(row, &QAbstractButton::clicked, this,
                [this, i]() { done(static_cast<int>(i) + 1); });
        listLayout_->addWidget(row);
    }
    // The area keeps the height of the full list, so after a narrow search the spare room goes
    // below the rows and does not spread them apart.
    listLayout_->addStretch(1);
    // The list and the no-results text take turns: exactly one of them is shown for any query.
    scroll_->setVisible(!shown_.isEmpty());
    noResults_->setVisible(shown_.isEmpty());
}

// The rows are not rebuilt here, as they show the entries' own titles and categories and no
// translated text.
void VaultEntryPickerSheet::retranslate() {
    const AppLocalizations& texts = l10n(this);
    title_->setText(texts.totpSelectVaultEntry());
    AppStyle::setSearchHint(search_, texts.vaultSearchHint());
    search_->setAccessibleName(texts.vaultSearchHint());
    clear_->setToolTip(texts.vaultClearSearchTooltip());
    clear_->setText(texts.vaultClearSearchTooltip());
    noResultsTitle_->setText(texts.searchNoResultsTitle());
    noResultsSubtitle_->setText(texts.searchNoResultsSubtitle());
}

void VaultEntryPickerSheet::changeEvent(QEvent* event) {
    BottomSheet::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) {
        retranslate();
    }
}

// --- Toolbar tips ---

TotpToolbarTipsSheet::TotpToolbarTipsSheet(QWidget* context) : BottomSheet(context) {
    setObjectName(QStringLiteral("TotpToolbarTipsSheet"));
    const AppTheme& theme = AppTheme::lightTheme();
    // Taken from the context and read once, during construction; the labels are made with their
    // final texts.
    const AppLocalizations& texts = l10n(context);
    QLabel* title = AppStyle::label(texts.totpToolbarTipsTitle(), 18, panel(), QFont::Bold);
    title->setObjectName(QStringLiteral("sheetTitle"));
    panelLayout()->addWidget(title);
    // The icon name, the action's name and its explanation for each row, listed in display order.
    const std::tuple<const char*, QString, QString> rows[] = {
        {"qr_code_scanner", texts.totpScanQr(), texts.totpScanQrTip()},
        {"image", texts.totpPickQrImage(), texts.totpPickQrImageTip()},
        {"content_paste", texts.totpPasteImport(), texts.totpPasteImportTip()},
    };
    for (const auto& [icon, name, tip] : rows) {
        auto* row = new QHBoxLayout();
        row->setSpacing(12);
        // The icon stays level with the action's name when the explanation wraps over several
        // lines.
        row->addWidget(AppIcons::label(QString::fromLatin1(icon), theme.seed, 24, panel()), 0,
                       Qt::AlignTop);
        auto* text = new QVBoxLayout();
        text->setSpacing(2);
        QLabel* nameLabel = AppStyle::label(name, 14, panel(), QFont::Bold);
        nameLabel->setWordWrap(true);
        QLabel* tipLabel = AppStyle::label(tip, 13, panel(), QFont::Normal, theme.onSurfaceVariant);
        tipLabel->setWordWrap(true);
        text->addWidget(nameLabel);
        text->addWidget(tipLabel);
        row->addLayout(text, 1);
        panelLayout()->addLayout(row);
    }
    QPushButton* close = AppStyle::button(AppStyle::Button::Text, texts.commonClose(), panel());
    close->setObjectName(QStringLiteral("totpTipsClose"));
    panelLayout()->addWidget(close, 0, Qt::AlignTrailing);
    connect(close, &QPushButton::clicked, this, [this]() { done(0); });
    panel()->setStyleSheet(panel()->styleSheet() + TotpFocusStyle());
}

// Returns once the sheet is closed. There is nothing to choose, so the result is dropped.
QCoro::Task<> TotpToolbarTipsSheet::show(QWidget* context) {
    auto* sheet = new TotpToolbarTipsSheet(context);
    co_await sheet->exec();
}

}  // namespace app
