/*
 * Turns a row width, measured texts and state flags into rectangles, and guesses the height of
 * rows without shaping their text. layOutVaultEntry moves a running y down through title, password
 * and description in left-to-right coordinates, then flips the finished result for right-to-left.
 * VaultEntryHeightEstimate feeds one-character texts through that same layout, caches the answer
 * and adds lines for a long description. The two hit-test functions read the rectangles back, so
 * they need the same flags the geometry was laid out with.
 */
#include "widgets/vault_entry_layout.h"

#include <QFontMetrics>
#include <QStyle>
#include <QtMath>
#include <algorithm>
#include <vector>

#include "widgets/vault_view_parts.h"

namespace app {

namespace vault_entry_layout {

// The pixel size replaces whatever size the base font carries, so row heights depend on its family
// and not on its size.
QFont RowFont(const QFont& base, int pixelSize, QFont::Weight weight) {
    QFont font = base;
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

int DescriptionEditorHeight(const QFont& base) {
    // With a line spacing of 17 this gives 17 * 3 + 18 = 69 pixels.
    return QFontMetrics(RowFont(base, 13, QFont::Normal)).lineSpacing() * 3 + 18;
}

}  // namespace vault_entry_layout

using namespace vault_entry_layout;
using Field = VaultEntryField;
using Action = VaultEntryAction;

VaultEntryGeometry layOutVaultEntry(const VaultEntryLayoutInput& input) {
    VaultEntryGeometry g;
    const int width = input.width;
    g.width = width;
    // Narrow cards (two columns beside the sidebar on a small window) give the padding to the
    // texts.
    const bool compact = width < kCompactWidth;
    const int x0 = compact ? kCompactPadLeft : kPadLeft;
    // Never left of x0, so a card narrower than its padding gets texts of width zero instead of a
    // negative width.
    const int x1 = std::max(x0, width - (compact ? kCompactPadRight : kPadRight));
    int y = kPadTop;

    // One line: its text area from the leading edge, its actions at the trailing end; when that
    // would leave the text too little room, the actions go below it, at the trailing end.
    auto line = [&](Field field, const std::vector<Action>& actions, bool generate,
                    int editorHeight) {
        std::vector<Action> shown;
        for (Action action : actions) {
            if (input.actionShown[Index(action)]) {
                shown.push_back(action);
            }
        }
        const int buttons = static_cast<int>(shown.size()) + (generate ? 1 : 0);
        const int actionsWidth = buttons * kActionSize;
        const int besideRight = x1 - actionsWidth - (buttons ? kActionGap : 0);
        // Example: at width 200 the compact padding gives x0 = 10 and x1 = 196. Four password
        // actions take 128 pixels plus the gap of 4, so besideRight is 64 and the text would get
        // 54, less than 56: the actions go below and the text takes all 186 pixels. At width 202
        // it would get exactly 56 and they stay beside it.
        const bool below = buttons > 0 && besideRight - x0 < kMinTextWidth;
        const int textRight = below ? x1 : std::max(x0, besideRight);
        const int textWidth = textRight - x0;
        const bool editing = input.editing[Index(field)];
        const int content = editing ? editorHeight : input.blocks[Index(field)]->height(textWidth);
        // Beside its actions a line is at least one button high; below, the buttons add a strip of
        // their own under the content.
        const int height = below ? content + kActionSize : std::max(content, kActionSize);
        // The clickable area spans the full line height when the actions are beside it, but stops
        // at the content when they are below, so it doesn't cover the buttons.
        g.lines[Index(field)] = QRect(x0, y, textWidth, below ? content : height);
        const int top = below ? y : y + (height - content) / 2;
        g.texts[Index(field)] = QRect(x0, top, textWidth, content);
        // The editor starts 6 pixels before the text and is 6 wider, so its right edge still meets
        // the text's right edge.
        g.editors[Index(field)] =
            QRect(x0 - 6, below ? y : y + (height - editorHeight) / 2, textWidth + 6, editorHeight);
        // Actions sit on the first line of a wrapped text.
        int actionTop = content > kActionSize
                            ? top + (input.blocks[Index(field)]->lineHeight() - kActionSize) / 2
                            : y + (height - kActionSize) / 2;
        if (below) {
            actionTop = y + content;
        }
        int x = std::max(x0, x1 - actionsWidth);
        for (Action action : shown) {
            // For content taller than a button, centring on a first line of height 20 gives top -
            // 6, which is above the line; the clamp to y keeps the button from reaching into the
            // line before.
            g.actions[Index(action)] = QRect(x, std::max(y, actionTop), kActionSize, kActionSize);
            x += kActionSize;
        }
        // After the loop x is just past the last shown action, so the generate button comes last
        // in the strip whose width already counted it.
        if (generate) {
            g.generate = QRect(x, below ? actionTop : y + (height - kActionSize) / 2, kActionSize,
                               kActionSize);
        }
        y += height;
    };
    line(Field::Title, {Action::Move, Action::Delete}, false, kTitleEditorHeight);
    line(Field::Password, {Action::Visibility, Action::Copy, Action::CopyCode, Action::Totp},
         input.editing[Index(Field::Password)], kPasswordEditorHeight);

    y += 2;
    // The description has no actions to make room for. At width 300 it gets 292 - 8 - 16 = 268
    // pixels.
    const int descriptionWidth = std::max(0, x1 - kDescriptionInset - x0);
    const bool editingDescription = input.editing[Index(Field::Description)];
    const int content = editingDescription
                            ? input.descriptionEditorHeight
                            : input.blocks[Index(Field::Description)]->height(descriptionWidth);
    g.lines[Index(Field::Description)] = QRect(x0, y, descriptionWidth, content);
    g.texts[Index(Field::Description)] = g.lines[Index(Field::Description)];
    g.editors[Index(Field::Description)] = QRect(x0 - 6, y, descriptionWidth + 6, content);
    y += content + kPadBottom;
    g.height = y;

    // Mirroring needs the final size, so it comes last. It changes x alone: in a row 300 wide, a
    // button at x = 16 moves to 300 - 16 - 32 = 252. Null rectangles are skipped so that hidden
    // buttons keep their default value.
    if (input.direction == Qt::RightToLeft) {
        const QRect all(0, 0, width, y);
        auto mirror = [&](QRect& r) {
            if (!r.isNull()) {
                r = QStyle::visualRect(Qt::RightToLeft, all, r);
            }
        };
        for (QRect& r : g.lines)
            mirror(r);
        for (QRect& r : g.texts)
            mirror(r);
        for (QRect& r : g.editors)
            mirror(r);
        for (QRect& r : g.actions)
            mirror(r);
        mirror(g.generate);
    }
    return g;
}

// The blocks are filled once here and serve every later height() call; they must use the same
// fonts and modes as the real rows, or the one-line height stops being exact.
VaultEntryHeightEstimate::VaultEntryHeightEstimate(const QFont& base) : base_(base) {
    const QFont title = RowFont(base, 15, QFont::DemiBold);
    QFont password = RowFont(base, 14, QFont::Normal);
    password.setLetterSpacing(QFont::AbsoluteSpacing, 2.0);
    const QFont description = RowFont(base, 13, QFont::Normal);
    const QString one = QStringLiteral("x");
    for (auto& block : blocks_) {
        block = std::make_unique<VaultTextBlock>();
    }
    blocks_[Index(Field::Title)]->set(one, title, VaultTextMode::Elide);
    blocks_[Index(Field::Password)]->set(one, password, VaultTextMode::Marks);
    blocks_[Index(Field::Description)]->set(one, description, VaultTextMode::WrapWords);
    descriptionLineHeight_ = blocks_[Index(Field::Description)]->lineHeight();
    // The width of an average character of running text, spaces included.
    const QString sample =
        QStringLiteral("Work account, renewed yearly; the quick brown fox jumps");
    characterWidth_ = QFontMetricsF(description).horizontalAdvance(sample) / sample.size();
}

// Defined here because the header only forward-declares VaultTextBlock, and destroying the
// unique_ptrs needs the complete type.
VaultEntryHeightEstimate::~VaultEntryHeightEstimate() = default;

// Sees the description's length but not its content, so explicit line breaks in it don't count.
// The method is const yet writes the cache, so calls must not run concurrently.
int VaultEntryHeightEstimate::height(int width, const std::array<bool, 6>& actionShown,
                                     qsizetype descriptionLength) const {
    unsigned actions = 0;
    for (size_t i = 0; i < actionShown.size(); ++i) {
        // Packs the flags into one comparable number: Move (bit 0) and Copy (bit 3) give 1 + 8 =
        // 9.
        actions |= actionShown[i] ? 1u << i : 0u;
    }
    const OneLine* found = nullptr;
    // Unused slots hold width -1, which no real row width matches.
    for (const OneLine& slot : oneLine_) {
        if (slot.width == width && slot.actions == actions) {
            found = &slot;
        }
    }
    if (!found) {
        VaultEntryLayoutInput input;
        input.width = width;
        for (size_t i = 0; i < blocks_.size(); ++i) {
            input.blocks[i] = blocks_[i].get();
        }
        // Editing flags and direction keep their defaults: an idle row has no open editor, and
        // mirroring doesn't alter the height.
        input.actionShown = actionShown;
        const VaultEntryGeometry g = layOutVaultEntry(input);
        // Slots are overwritten in turn, 0 to 3 and then 0 again, so a fifth combination evicts
        // the one computed first, however recently it was used.
        OneLine& slot = oneLine_[nextSlot_];
        nextSlot_ = (nextSlot_ + 1) % oneLine_.size();
        slot = {width, actions, g.height, g.lines[Index(Field::Description)].width()};
        found = &slot;
    }
    const qreal natural = descriptionLength * characterWidth_;
    // The extra pixel absorbs rounding in the average width. The second test also keeps a zero
    // width out of the division below.
    if (natural + 1 <= found->descriptionWidth || found->descriptionWidth <= 0) {
        return found->height;
    }
    // Wrapping between words leaves part of each line empty.
    const int lines = qCeil(natural / (found->descriptionWidth * 0.9));
    // The cached height already holds one description line, so just the extra ones are added.
    // Example: 100 characters of 6.5 pixels make 650; over 268 * 0.9 = 241.2 that is 2.69, rounded
    // up to 3 lines, which adds two line heights.
    return found->height + (lines - 1) * descriptionLineHeight_;
}

// Does not report the generate button, which has its own rectangle in the geometry.
std::optional<VaultEntryAction> vaultEntryActionAt(const VaultEntryGeometry& geometry,
                                                   const std::array<bool, 6>& actionShown,
                                                   const QPoint& pos) {
    for (Action action : {Action::Move, Action::Delete, Action::Visibility, Action::Copy,
                          Action::CopyCode, Action::Totp}) {
        if (actionShown[Index(action)] && geometry.actions[Index(action)].contains(pos)) {
            return action;
        }
    }
    return std::nullopt;
}

std::optional<VaultEntryField> vaultEntryLineAt(const VaultEntryGeometry& geometry,
                                                const std::array<bool, 3>& editing,
                                                const QPoint& pos) {
    for (Field field : {Field::Title, Field::Password, Field::Description}) {
        // A line being edited is passed over, since its place is taken by the editor.
        if (!editing[Index(field)] && geometry.lines[Index(field)].contains(pos)) {
            return field;
        }
    }
    return std::nullopt;
}

}  // namespace app
