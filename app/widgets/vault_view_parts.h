// Small pieces shared by the vault tab's views: a painted text line that is cheap enough for
// thousands of entry rows, icon buttons with shared icons, and a watcher that ends an inline
// edit when the user presses the mouse elsewhere.
#pragma once

#include <QColor>
#include <QFont>
#include <QHash>
#include <QObject>
#include <QPixmap>
#include <QPointer>
#include <QString>
#include <QTextLayout>
#include <QWidget>
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QLineEdit;
class QPainter;
class QPlainTextEdit;
class QToolButton;

namespace app {

// How a block uses the room it gets: titles, names and the mask stay on one line and end in an
// ellipsis; descriptions wrap between words (a word longer than the line ends in an ellipsis);
// a password shown in clear wraps anywhere, since it has no words to keep whole; the mask shows
// as many of its marks as fit on one line (it says nothing an ellipsis could cut short).
enum class VaultTextMode { Elide, WrapWords, WrapAnywhere, Marks };

// A block of plain text (never rich text: titles and descriptions are user data) shaped once:
// the one-line layout that measures it is the one a text that fits is drawn from, so a row
// paints without shaping its texts again. Only a text that wraps is laid out again, once for
// each width it is asked at.
// Each text is laid out in its own direction (its first strong character: an Arabic title in
// the English interface reads right to left, an emoji before a Latin title stays in front) and
// placed at the leading edge of the interface, like the other lines around it.
class VaultTextBlock {
public:
    void set(const QString& text, const QFont& font, VaultTextMode mode = VaultTextMode::Elide);
    const QString& text() const { return text_; }
    const QFont& font() const { return font_; }
    VaultTextMode mode() const { return mode_; }
    int lineHeight() const { return lineHeight_; }
    int naturalWidth() const;
    int height(int width) const;
    // The text's own direction; nothing when it has no strong character (digits, emoji, the
    // mask), which then follows the interface.
    std::optional<Qt::LayoutDirection> ownDirection() const { return own_; }
    // What a single line shows at `width`: the text, or its start and an ellipsis.
    QString shownText(int width) const;
    void draw(QPainter* painter, const QPoint& topLeft, int width, const QColor& color,
              Qt::LayoutDirection direction) const;

private:
    const QTextLayout& wrapped(int width) const;
    // The text's width on one line.
    void measure() const;
    // Whether the text takes one line at `width`.
    bool fits(int width) const;

    QString text_;
    QFont font_;
    VaultTextMode mode_ = VaultTextMode::Elide;
    std::optional<Qt::LayoutDirection> own_;
    // The width on one line; -1 until a text that may wrap is first laid out.
    mutable int natural_ = -1;
    int lineHeight_ = 0;
    bool breaksLines_ = false;
    // The text on one line, laid out in its own direction (or left to right when it has none);
    // null for a text with line breaks, which is measured and drawn as before, and for a text
    // that wraps.
    mutable std::shared_ptr<QTextLayout> oneLine_;
    // The last two widths asked for: layouts ask for a few widths in turn.
    struct Wrapped {
        int width = -1;
        int height = 0;
        std::shared_ptr<QTextLayout> layout;
    };
    mutable std::array<Wrapped, 2> wrapped_;
    mutable int nextSlot_ = 0;
    mutable int elidedWidth_ = -1;
    mutable QString elided_;
};

// The direction of a user's text: that of its first strong character, if it has one.
std::optional<Qt::LayoutDirection> textDirectionOf(const QString& text);

// A widget showing one VaultTextBlock; a press and release on it emits clicked(), and so do
// Enter and Space while it has the keyboard focus (it then shows a focus ring).
class VaultText : public QWidget {
    Q_OBJECT
public:
    VaultText(int pixelSize, QFont::Weight weight, QWidget* parent,
              VaultTextMode mode = VaultTextMode::Elide);

    void setText(const QString& text);
    const QString& text() const { return block_.text(); }
    void setColor(const QColor& color);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

signals:
    void clicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    VaultTextBlock block_;
    QFont font_;
    VaultTextMode mode_;
    QColor color_;
    bool pressed_ = false;
};

// A rounded card drawn from a small square picture of it, `corner` + 1 + `corner` on a side:
// the picture's corners as they are, its middle lines stretched along the edges, and the inside
// one solid fill of `middle`, the colour of the picture's centre. On every paint this is cheaper
// than a rounded path, and than the picture's centre stretched over the whole card. A card too
// small for its corners is the whole picture stretched.
void drawCardPicture(QPainter* painter, const QRect& target, const QPixmap& picture, int corner,
                     const QColor& middle);

// The picture drawCardPicture takes, `corner` + 1 + `corner` on a side: drawn by `paint` (on a
// transparent square, antialiased) once for each pixel ratio and kept in `cache`.
const QPixmap& cardPicture(QHash<int, QPixmap>& cache, int corner, qreal ratio,
                           const std::function<void(QPainter&, int side)>& paint);

// The look of an entry's row: a light rounded rectangle with a thin border, filling `rect`.
void drawVaultRowCard(QPainter* painter, const QRect& rect, qreal ratio);

// A round icon button in the kit's look ("variant" icon). Icons are drawn once per name,
// colour and size and shared by every button, so a long list of rows does not draw its glyphs
// again for each row. `tooltip` is also the accessible name.
QToolButton* vaultIconButton(const QString& iconName, const QString& tooltip, QWidget* parent,
                             const QColor& color = {}, int size = 20);
void setVaultIcon(QToolButton* button, const QString& iconName, const QColor& color, int size = 20);
void setVaultTooltip(QToolButton* button, const QString& tooltip);

// While active, a mouse press in the same window outside every widget of `inside` calls
// `pressedOutside` (which usually takes the focus from an inline editor, so that it saves as on
// any other loss of focus). Presses in other windows (an editor's context menu) do not count.
class TapOutsideWatcher : public QObject {
    Q_OBJECT
public:
    TapOutsideWatcher(QWidget* owner, std::function<void()> pressedOutside);
    ~TapOutsideWatcher() override;

    void setInside(std::vector<QPointer<QWidget>> inside);
    void setActive(bool active);
    bool isActive() const { return active_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWidget> owner_;
    std::function<void()> pressedOutside_;
    std::vector<QPointer<QWidget>> inside_;
    bool active_ = false;
};

// Secrets typed into a field leave no copy behind in the string this code held.
void wipeText(QString& text);

}  // namespace app
