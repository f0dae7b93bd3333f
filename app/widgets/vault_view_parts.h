// Small pieces shared by the vault tab's views: a painted text line that is cheap enough for
// thousands of entry rows, icon buttons with shared icons, and a watcher that ends an inline
// edit when the user presses the mouse elsewhere.
#pragma once

#include <QColor>
#include <QFont>
#include <QObject>
#include <QPixmap>
#include <QPointer>
#include <QString>
#include <QTextLayout>
#include <QWidget>
#include <array>
#include <functional>
#include <memory>
#include <vector>

class QLineEdit;
class QPainter;
class QPlainTextEdit;
class QToolButton;

namespace app {

// A block of plain text (never rich text: titles and descriptions are user data) measured
// once: one line while it fits, else wrapped at word boundaries or anywhere inside a long word.
// Short texts never pay for a text layout, so thousands of them stay cheap to lay out.
class VaultTextBlock {
public:
    void set(const QString& text, const QFont& font);
    const QString& text() const { return text_; }
    const QFont& font() const { return font_; }
    int lineHeight() const { return lineHeight_; }
    int naturalWidth() const { return natural_; }
    int height(int width) const;
    void draw(QPainter* painter, const QPoint& topLeft, int width, const QColor& color,
              Qt::LayoutDirection direction) const;

private:
    const QTextLayout& wrapped(int width) const;

    QString text_;
    QFont font_;
    int natural_ = 0;
    int lineHeight_ = 0;
    // The last two widths asked for: layouts ask for a few widths in turn.
    struct Wrapped {
        int width = -1;
        int height = 0;
        std::shared_ptr<QTextLayout> layout;
    };
    mutable std::array<Wrapped, 2> wrapped_;
    mutable int nextSlot_ = 0;
};

// A widget showing one VaultTextBlock; a press and release on it emits clicked().
class VaultText : public QWidget {
    Q_OBJECT
public:
    VaultText(int pixelSize, QFont::Weight weight, QWidget* parent);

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

private:
    VaultTextBlock block_;
    QFont font_;
    QColor color_;
    bool pressed_ = false;
};

// Icons drawn once per name, colour, size and pixel ratio, shared by every row.
QPixmap vaultIconPixmap(const QString& name, const QColor& color, int size, qreal ratio);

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
