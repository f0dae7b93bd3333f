// Where the parts of a vault entry row go: its three lines, their editors, the actions beside
// them and the generate button, for one width. Pure geometry over measured texts, so the row
// paints and hit-tests from one answer per width and the arithmetic is tested without events.
#pragma once

#include <QFont>
#include <QPoint>
#include <QRect>
#include <array>
#include <cstddef>
#include <memory>
#include <optional>

namespace app {

class VaultTextBlock;

enum class VaultEntryField { Title = 0, Password = 1, Description = 2 };
enum class VaultEntryAction { Move, Delete, Visibility, Copy, CopyCode, Totp };

struct VaultEntryGeometry {
    int width = -1;
    int height = 0;
    std::array<QRect, 3> lines;    // the clickable text area of each line
    std::array<QRect, 3> texts;    // where each text is drawn
    std::array<QRect, 3> editors;  // where each editor goes while open
    std::array<QRect, 6> actions;  // empty when not shown
    QRect generate;                // empty unless the password is edited
};

struct VaultEntryLayoutInput {
    int width = 0;
    Qt::LayoutDirection direction = Qt::LeftToRight;
    // Each line's text as it is drawn while not edited.
    std::array<const VaultTextBlock*, 3> blocks{};
    std::array<bool, 3> editing{};
    std::array<bool, 6> actionShown{};
    int descriptionEditorHeight = 0;
};

VaultEntryGeometry layOutVaultEntry(const VaultEntryLayoutInput& input);

// The shown action under `pos`, and the line not being edited under it.
std::optional<VaultEntryAction> vaultEntryActionAt(const VaultEntryGeometry& geometry,
                                                   const std::array<bool, 6>& actionShown,
                                                   const QPoint& pos);
std::optional<VaultEntryField> vaultEntryLineAt(const VaultEntryGeometry& geometry,
                                                const std::array<bool, 3>& editing,
                                                const QPoint& pos);

// The height of an idle row (password hidden, nothing edited) that is not built, from the fonts
// and the length of its description alone: exact while the description fits on one line, an
// estimate from its length beyond that. Shaping every description of a large vault costs more
// than building the rows in view, so a section measures only the rows it builds and takes this
// for the others.
class VaultEntryHeightEstimate {
public:
    explicit VaultEntryHeightEstimate(const QFont& base);
    ~VaultEntryHeightEstimate();

    const QFont& base() const { return base_; }
    int height(int width, const std::array<bool, 6>& actionShown,
               qsizetype descriptionLength) const;

private:
    struct OneLine {
        int width = -1;
        unsigned actions = 0;
        int height = 0;
        int descriptionWidth = 0;
    };
    QFont base_;
    // One character each: the lines' heights without a text to shape.
    std::array<std::unique_ptr<VaultTextBlock>, 3> blocks_;
    qreal characterWidth_ = 0;
    int descriptionLineHeight_ = 0;
    mutable std::array<OneLine, 4> oneLine_;
    mutable size_t nextSlot_ = 0;
};

namespace vault_entry_layout {

// Layout of a row, in logical pixels.
constexpr int kPadLeft = 16;
constexpr int kPadRight = 8;
constexpr int kPadTop = 8;
constexpr int kPadBottom = 10;
constexpr int kActionSize = 32;
constexpr int kActionGap = 4;
constexpr int kTitleEditorHeight = 32;
constexpr int kPasswordEditorHeight = 34;
constexpr int kDescriptionInset = 8;
// Rows narrower than this use the smaller padding.
constexpr int kCompactWidth = 240;
constexpr int kCompactPadLeft = 10;
constexpr int kCompactPadRight = 4;
// A line's text gets at least this much beside its actions, else the actions go below it.
constexpr int kMinTextWidth = 56;

inline size_t Index(VaultEntryAction action) {
    return static_cast<size_t>(action);
}
inline size_t Index(VaultEntryField field) {
    return static_cast<size_t>(field);
}

QFont RowFont(const QFont& base, int pixelSize, QFont::Weight weight);
// Three visible lines, the padding and the focus border.
int DescriptionEditorHeight(const QFont& base);

}  // namespace vault_entry_layout

}  // namespace app
