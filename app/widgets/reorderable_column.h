// A column of tiles (any widgets, e.g. category cards) that the user puts in another order by
// dragging one of them. The column only shows the drag and reports the move; its owner changes
// its model and hands the tiles back in the new order with setTiles.
//
// Tiles are stacked from the top at their height for the column's width (height-for-width is
// honoured), `spacing` pixels apart and none after the last. Two ways to drag:
// - Handle: a grey drag handle sits in a strip of kHandleWidth pixels at each tile's leading
//   edge (the right one in right-to-left layouts); pressing it and moving by the platform's
//   start distance lifts the tile.
// - LongPress: no handles; holding a press anywhere on a tile for kLongPressMs without moving by
//   the start distance lifts it. A press on an editor, a button or any other control that takes
//   the press for itself does not.
// While a tile is lifted, an image of it follows the pointer up and down inside the column, the
// other tiles make room at the place where it would land, and a faint shape of it marks that place.
// Escape cancels. On release the tiles go back to the old order and onReorder reports the move,
// if any; a drag that ends where it started reports nothing. Near the top or bottom edge of an
// enclosing scroll area the drag scrolls it. Mouse wheel events pass to the scroll area as usual.
//
// The column never deletes a tile. It takes the tiles given to setTiles as its children (a tile
// already in it keeps its place in the widget tree and its state); a tile left out of the list,
// and every tile the column still holds when it is destroyed, is hidden and handed back without
// a parent. The caller owns the tiles and deletes them when it no longer needs them; deleting one
// or giving it another parent takes it out of the column.
#pragma once

#include <QPixmap>
#include <QPoint>
#include <QRect>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "utils/scheduler.h"

class QAbstractScrollArea;
class QLabel;
class QMouseEvent;
class QPainter;

namespace app {

class ReorderableColumn : public QWidget {
    Q_OBJECT
public:
    enum class DragMode { None, Handle, LongPress };

    static constexpr int kDefaultSpacing = 12;
    static constexpr int kHandleWidth = 24;
    static constexpr int kLongPressMs = 500;

    // A finished drag that moved tile `oldIndex`. `newIndex` counts the dragged tile still in its
    // old place: the tile goes before the tile that is at `newIndex` now (newIndex == count()
    // puts it last). Moving tile 0 below tile 1 of three reports (0, 2); moving tile 2 to the top
    // reports (2, 0). finalIndex(oldIndex, newIndex) gives the place the tile ends at.
    using ReorderCallback = std::function<void(int oldIndex, int newIndex)>;

    explicit ReorderableColumn(QWidget* parent = nullptr);
    ~ReorderableColumn() override;

    // Shows `tiles` in this order (null entries are skipped; a tile given twice is kept once).
    // Cancels a drag in progress.
    void setTiles(std::vector<QWidget*> tiles);
    const std::vector<QWidget*>& tiles() const { return tiles_; }
    int count() const { return static_cast<int>(tiles_.size()); }

    void setSpacing(int spacing);
    int spacing() const { return spacing_; }

    // Off by default. On: a tile left out of setTiles stays a hidden child of the column (not
    // laid out, not dragged) until it is given again or taken elsewhere, instead of being
    // handed back without a parent. For owners that show and hide the same tiles often: a
    // widget taken out of its window and put back is styled anew, with all its children.
    void setKeepsLeftOutTiles(bool keep);

    // The column by default. Given, it must be the column's parent: the tiles are its children,
    // placed where the column stands, and a tile left out stays its hidden child. Columns that
    // share a host hand tiles to each other without a tile leaving its parent (a widget that
    // changes parent is styled anew with all its children). A tile another column of the host
    // has taken meanwhile is left as it is. The host's tiles are the owner's: destroying the
    // column hands back nothing.
    void setTileHost(QWidget* host);
    QWidget* tileHost() const { return host_ ? host_ : const_cast<ReorderableColumn*>(this); }

    // Every tile has its handle by default. Given, only the tiles that reach into the band from
    // `top` to `bottom` (the column's own coordinates: what its owner shows and a margin around
    // it) have one, made or taken from the spare ones as the band or the tiles move; handle()
    // answers null for the others. While a press or a drag is followed the handles stay as
    // they are, and the band given meanwhile applies when it ends.
    void setHandleBand(int top, int bottom);

    // None by default. Changing it cancels a drag in progress.
    void setDragMode(DragMode mode);
    DragMode dragMode() const { return mode_; }

    void setOnReorder(ReorderCallback onReorder) { onReorder_ = std::move(onReorder); }

    // The place the dragged tile ends at, once it is taken out at `oldIndex` and put back: one
    // less than `newIndex` when it moves down, `newIndex` otherwise.
    static int finalIndex(int oldIndex, int newIndex) {
        return newIndex > oldIndex ? newIndex - 1 : newIndex;
    }

    // The state of a drag, for tests and the owner's own checks.
    bool isDragging() const { return drag_.lifted; }
    int draggedIndex() const { return drag_.lifted ? drag_.index : -1; }
    // Where the lifted tile would land, as a final place; -1 when nothing is lifted.
    int dropIndex() const { return drag_.lifted ? drag_.target : -1; }
    // The drag handle of tile `index` in Handle mode, else null (also outside the handle band).
    QWidget* handle(int index) const;
    // Drops the drag without reporting anything.
    void cancelDrag();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    class DragLayer;

    struct Drag {
        int index = -1;  // the pressed tile; -1 when no press is being followed
        bool lifted = false;
        QPoint pressPos;  // global
        QPoint pointer;   // global, last seen
        int grabOffset = 0;
        int top = 0;  // the lifted tile's top, in the column
        int target = -1;
        std::vector<QRect> places;  // the tiles' places when the tile was lifted
        QPixmap image;
        int imageTop = 0;  // where in the tile the image starts
        QPixmap shadow;
        QPixmap landing;
    };

    int stripWidth() const { return mode_ == DragMode::Handle ? kHandleWidth : 0; }
    // Where the column's own coordinates start in the tiles' parent.
    QPoint tileOffset() const { return host_ ? pos() : QPoint(); }
    void tileLeft(QWidget* tile);
    // A child that was a tile (deleted, or taken elsewhere by its owner) leaves the list.
    void forgetTile(const QObject* child);
    // Places the tiles; answers their height with the gaps.
    int relayout();
    // Gives tiles [first, first + count) their handles, in this order.
    void syncHandles(int first, int count);
    void updateFilter(bool visible);
    bool pressed(QWidget* target, QMouseEvent* event);
    bool moved(const QPoint& global);
    bool released();
    void lift();
    void updateDrag();
    void endDrag();
    void autoScrollStep();
    QAbstractScrollArea* scrollArea() const;
    void paintDrag(QPainter& painter);
    QRect handleRect(const QRect& tile) const;

    std::vector<QWidget*> tiles_;
    std::vector<QLabel*> handles_;  // of tiles handleFirst_, handleFirst_ + 1, ...
    std::vector<QLabel*> spareHandles_;
    int handleFirst_ = 0;
    std::optional<std::pair<int, int>> handleBand_;
    bool handlesStale_ = false;  // a band came during a press
    bool keepsLeftOut_ = false;
    QWidget* host_ = nullptr;
    int reportedHeight_ = -1;
    std::vector<QWidget*> parked_;
    int spacing_ = kDefaultSpacing;
    DragMode mode_ = DragMode::None;
    ReorderCallback onReorder_;
    bool filtering_ = false;
    bool overrideCursor_ = false;
    Drag drag_;
    QRect landing_;  // where the lifted tile would land
    std::unique_ptr<Scheduler::Pending> longPress_;
    QTimer autoScroll_;
    DragLayer* layer_;
};

}  // namespace app
