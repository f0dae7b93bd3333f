#include "widgets/reorderable_column.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QChildEvent>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QStyle>
#include <QTextEdit>
#include <QWidgetItem>
#include <algorithm>

#include "theme/app_icons.h"
#include "theme/app_theme.h"
#include "utils/scheduler.h"

namespace app {

namespace {

// The handle's box at the top of its tile, and the size of its icon.
constexpr int kHandleHeight = 48;
constexpr int kHandleIcon = 20;
// How close to a scroll area's edge the pointer must come for the drag to scroll it.
constexpr int kScrollEdge = 48;
constexpr int kScrollInterval = 16;

// Measured as the tile will stand, also while it is still hidden (setTiles places the tiles
// before it shows them; a layout item would take a hidden widget for an empty one, of no height).
int tileHeight(QWidget* tile, int width) {
    const int height =
        tile->hasHeightForWidth() ? tile->heightForWidth(width) : tile->sizeHint().height();
    return std::clamp(height, tile->minimumHeight(),
                      std::max(tile->minimumHeight(), tile->maximumHeight()));
}

// Controls that keep a press for themselves: holding one of them never lifts its tile, even
// while it is disabled and lets the press through.
bool takesPress(QWidget* widget, const QWidget* tile) {
    for (; widget != nullptr && widget != tile; widget = widget->parentWidget()) {
        if (qobject_cast<QAbstractButton*>(widget) || qobject_cast<QLineEdit*>(widget) ||
            qobject_cast<QTextEdit*>(widget) || qobject_cast<QPlainTextEdit*>(widget) ||
            qobject_cast<QAbstractSpinBox*>(widget) || qobject_cast<QComboBox*>(widget) ||
            qobject_cast<QAbstractSlider*>(widget)) {
            return true;
        }
    }
    return false;
}

// The shape of `image` in one colour.
QPixmap Silhouette(const QPixmap& image, const QColor& color) {
    QPixmap out(image.size());
    out.setDevicePixelRatio(image.devicePixelRatio());
    out.fill(Qt::transparent);
    QPainter painter(&out);
    painter.drawPixmap(0, 0, image);
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(out.rect(), color);
    return out;
}

}  // namespace

// Paints the lifted tile and its landing place above the tiles; lets the mouse through.
class ReorderableColumn::DragLayer : public QWidget {
public:
    explicit DragLayer(ReorderableColumn* column) : QWidget(column), column_(column) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        hide();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        column_->paintDrag(painter);
    }

private:
    ReorderableColumn* column_;
};

ReorderableColumn::ReorderableColumn(QWidget* parent)
    : QWidget(parent), layer_(new DragLayer(this)) {
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    autoScroll_.setInterval(kScrollInterval);
    connect(&autoScroll_, &QTimer::timeout, this, &ReorderableColumn::autoScrollStep);
}

namespace {

// The column of a host that holds a tile now.
constexpr const char* kHolder = "reorderableColumnHolder";

ReorderableColumn* HolderOf(const QWidget* tile) {
    return static_cast<ReorderableColumn*>(tile->property(kHolder).value<QObject*>());
}

}  // namespace

ReorderableColumn::~ReorderableColumn() {
    updateFilter(false);
    endDrag();
    if (host_) {
        host_->removeEventFilter(this);
        for (QWidget* tile : std::exchange(tiles_, {})) {
            if (HolderOf(tile) == this) {
                tile->setProperty(kHolder, QVariant());
            }
        }
        return;  // the host's tiles are its owner's
    }
    std::vector<QWidget*> held = std::exchange(tiles_, {});
    held.insert(held.end(), parked_.begin(), parked_.end());
    parked_.clear();
    for (QWidget* tile : held) {
        tile->hide();
        tile->setParent(nullptr);
    }
}

void ReorderableColumn::setKeepsLeftOutTiles(bool keep) {
    keepsLeftOut_ = keep;
}

void ReorderableColumn::setTileHost(QWidget* host) {
    Q_ASSERT(host == nullptr || host == parentWidget());
    if (host == this) {
        host = nullptr;
    }
    if (host == host_) {
        return;
    }
    setTiles({});
    if (host_) {
        host_->removeEventFilter(this);
    }
    host_ = host;
    if (host_) {
        host_->installEventFilter(this);
        // The drag's picture goes above the tiles, which are the host's children.
        layer_->setParent(host_);
        layer_->hide();
    } else {
        layer_->setParent(this);
        layer_->hide();
    }
}

void ReorderableColumn::tileLeft(QWidget* tile) {
    if (host_) {
        // Left to the host, hidden, unless another of its columns has taken it meanwhile.
        if (HolderOf(tile) == this) {
            tile->setProperty(kHolder, QVariant());
            tile->hide();
        }
        return;
    }
    tile->hide();
    if (keepsLeftOut_) {
        parked_.push_back(tile);
    } else {
        tile->setParent(nullptr);
    }
}

void ReorderableColumn::setTiles(std::vector<QWidget*> tiles) {
    cancelDrag();
    std::vector<QWidget*> next;
    next.reserve(tiles.size());
    for (QWidget* tile : tiles) {
        if (tile != nullptr && std::find(next.begin(), next.end(), tile) == next.end()) {
            next.push_back(tile);
        }
    }
    const std::vector<QWidget*> previous = std::exchange(tiles_, next);
    for (QWidget* tile : next) {
        parked_.erase(std::remove(parked_.begin(), parked_.end(), tile), parked_.end());
    }
    for (QWidget* tile : previous) {
        if (std::find(next.begin(), next.end(), tile) == next.end()) {
            tileLeft(tile);
        }
    }
    QWidget* const parent = tileHost();
    for (QWidget* tile : next) {
        if (tile->parentWidget() != parent) {
            tile->setParent(parent);
        }
        if (host_) {
            tile->setProperty(kHolder, QVariant::fromValue<QObject*>(this));
        }
    }
    // Placed while still hidden, so a tile lays itself out once, at its width in the column.
    relayout();
    for (QWidget* tile : next) {
        tile->show();
    }
    updateGeometry();
}

void ReorderableColumn::setSpacing(int spacing) {
    spacing = std::max(0, spacing);
    if (spacing == spacing_) {
        return;
    }
    cancelDrag();
    spacing_ = spacing;
    relayout();
    updateGeometry();
}

void ReorderableColumn::setDragMode(DragMode mode) {
    if (mode == mode_) {
        return;
    }
    cancelDrag();
    mode_ = mode;
    updateFilter(isVisible());
    relayout();
    updateGeometry();
}

void ReorderableColumn::setHandleBand(int top, int bottom) {
    const std::pair<int, int> band(top, bottom);
    if (handleBand_ == band) {
        return;
    }
    handleBand_ = band;
    if (drag_.index >= 0) {
        handlesStale_ = true;
        return;
    }
    relayout();
}

QWidget* ReorderableColumn::handle(int index) const {
    const int at = index - handleFirst_;
    return index >= 0 && at >= 0 && at < static_cast<int>(handles_.size()) ? handles_[at] : nullptr;
}

void ReorderableColumn::cancelDrag() {
    endDrag();
}

QSize ReorderableColumn::sizeHint() const {
    int width = 0;
    for (QWidget* tile : tiles_) {
        width = std::max(width, QWidgetItem(tile).sizeHint().width());
    }
    width += stripWidth();
    return {width, heightForWidth(width)};
}

QSize ReorderableColumn::minimumSizeHint() const {
    int width = 0;
    int height = 0;
    for (QWidget* tile : tiles_) {
        const QSize minimum = QWidgetItem(tile).minimumSize();
        width = std::max(width, minimum.width());
        height += minimum.height();
    }
    if (!tiles_.empty()) {
        height += spacing_ * (count() - 1);
    }
    return {width + stripWidth(), height};
}

int ReorderableColumn::heightForWidth(int width) const {
    const int tileWidth = std::max(0, width - stripWidth());
    int height = 0;
    for (QWidget* tile : tiles_) {
        height += tileHeight(tile, tileWidth);
    }
    if (!tiles_.empty()) {
        height += spacing_ * (count() - 1);
    }
    return height;
}

bool ReorderableColumn::event(QEvent* event) {
    switch (event->type()) {
        case QEvent::LayoutRequest:
            updateGeometry();
            relayout();
            break;
        case QEvent::LayoutDirectionChange:
            relayout();
            break;
        case QEvent::Move:
            // Scrolled under a still pointer: the lifted tile stays under it.
            if (drag_.lifted) {
                updateDrag();
            }
            break;
        case QEvent::ChildRemoved: {
            // A tile deleted or taken elsewhere by its owner leaves the column.
            const QObject* child = static_cast<QChildEvent*>(event)->child();
            parked_.erase(std::remove_if(parked_.begin(), parked_.end(),
                                         [child](QWidget* tile) {
                                             return static_cast<QObject*>(tile) == child;
                                         }),
                          parked_.end());
            forgetTile(child);
            break;
        }
        default:
            break;
    }
    return QWidget::event(event);
}

void ReorderableColumn::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layer_->setGeometry(host_ ? geometry() : rect());
    relayout();
}

void ReorderableColumn::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    if (host_) {
        // The tiles stand where the column does.
        layer_->setGeometry(geometry());
        relayout();
    }
}

void ReorderableColumn::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    updateFilter(true);
}

void ReorderableColumn::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    updateFilter(false);
    cancelDrag();
}

// Presses are watched for the whole application while the column is shown and offers a drag:
// the tiles' children are the owner's and may come and go at any time.
void ReorderableColumn::updateFilter(bool visible) {
    const bool wanted = visible && mode_ != DragMode::None;
    if (wanted == filtering_) {
        return;
    }
    filtering_ = wanted;
    if (wanted) {
        qApp->installEventFilter(this);
    } else {
        qApp->removeEventFilter(this);
        endDrag();
    }
}

void ReorderableColumn::forgetTile(const QObject* child) {
    const auto it = std::find_if(tiles_.begin(), tiles_.end(), [child](QWidget* tile) {
        return static_cast<QObject*>(tile) == child;
    });
    if (it != tiles_.end()) {
        // Out of the list first: a deleted tile is no widget any more.
        tiles_.erase(it);
        endDrag();
        relayout();
        updateGeometry();
    }
}

bool ReorderableColumn::eventFilter(QObject* watched, QEvent* event) {
    if (host_ && watched == host_) {
        if (event->type() == QEvent::ChildRemoved) {
            // A tile deleted or taken elsewhere by its owner leaves the column.
            forgetTile(static_cast<QChildEvent*>(event)->child());
        } else if (event->type() == QEvent::LayoutRequest) {
            // A tile's height changed: it asks its parent, the host. The column asks the host
            // in turn only when its own height changed, or the two would ask each other forever.
            const int height = relayout();
            if (height != reportedHeight_) {
                reportedHeight_ = height;
                updateGeometry();
            }
        }
        return false;
    }
    switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick: {
            if (drag_.lifted) {
                return true;
            }
            auto* mouse = static_cast<QMouseEvent*>(event);
            if (event->type() == QEvent::MouseButtonPress && mouse->button() == Qt::LeftButton &&
                watched->isWidgetType()) {
                return pressed(static_cast<QWidget*>(watched), mouse);
            }
            break;
        }
        case QEvent::MouseMove:
            if (drag_.index >= 0) {
                return moved(static_cast<QMouseEvent*>(event)->globalPosition().toPoint());
            }
            break;
        case QEvent::MouseButtonRelease:
            if (drag_.index >= 0 && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
                return released();
            }
            break;
        case QEvent::ShortcutOverride:
        case QEvent::KeyPress:
            if (drag_.lifted && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
                if (event->type() == QEvent::KeyPress) {
                    cancelDrag();
                }
                event->accept();
                return true;
            }
            break;
        case QEvent::WindowDeactivate:
            if (drag_.index >= 0 && watched == window()) {
                cancelDrag();
            }
            break;
        default:
            break;
    }
    return false;
}

// A press travels from the widget under the pointer up through its parents until one takes it,
// and the filter sees each step. A handle starts a drag at once; a tile only when the press
// reached the tile itself, i.e. nothing inside it took the press.
bool ReorderableColumn::pressed(QWidget* target, QMouseEvent* event) {
    int index = -1;
    if (mode_ == DragMode::Handle) {
        const auto it = std::find(handles_.begin(), handles_.end(), target);
        if (it == handles_.end()) {
            return false;
        }
        index = handleFirst_ + static_cast<int>(it - handles_.begin());
    } else if (mode_ == DragMode::LongPress) {
        const auto it = std::find(tiles_.begin(), tiles_.end(), target);
        if (it == tiles_.end() ||
            takesPress(target->childAt(event->position().toPoint()), target)) {
            return false;
        }
        index = static_cast<int>(it - tiles_.begin());
    } else {
        return false;
    }
    endDrag();
    drag_.index = index;
    if (mode_ == DragMode::LongPress) {
        // The program's scheduler: tests hold the press in virtual time.
        longPress_ =
            Scheduler::instance().startOneShot(std::chrono::milliseconds(kLongPressMs), [this] {
                // Lifted from the event loop: the lift drops the timer that calls this.
                QMetaObject::invokeMethod(
                    this,
                    [this] {
                        if (longPress_ && drag_.index >= 0 && !drag_.lifted) {
                            lift();
                        }
                    },
                    Qt::QueuedConnection);
            });
    }
    drag_.pressPos = drag_.pointer = event->globalPosition().toPoint();
    return mode_ == DragMode::Handle;
}

bool ReorderableColumn::moved(const QPoint& global) {
    drag_.pointer = global;
    if (drag_.lifted) {
        updateDrag();
        return true;
    }
    if ((global - drag_.pressPos).manhattanLength() < QApplication::startDragDistance()) {
        return false;
    }
    if (mode_ == DragMode::Handle) {
        lift();
        return true;
    }
    endDrag();  // moved before the long press was complete: a scroll or a selection
    return false;
}

bool ReorderableColumn::released() {
    if (!drag_.lifted) {
        endDrag();
        return false;
    }
    const int from = drag_.index;
    const int to = drag_.target;
    endDrag();
    if (to != from && onReorder_) {
        const ReorderCallback onReorder = onReorder_;
        onReorder(from, to > from ? to + 1 : to);
    }
    return true;
}

void ReorderableColumn::lift() {
    longPress_.reset();
    QWidget* tile = tiles_[drag_.index];
    drag_.places.clear();
    for (QWidget* each : tiles_) {
        drag_.places.push_back(each->geometry().translated(-tileOffset()));
    }
    const QRect slot = drag_.places[drag_.index];

    // The tile's own look without the column behind it, and its shape for the shadow and the
    // landing place. A tile taller than the view (a card of many rows) is pictured by the part
    // of it in view and a screen around it: the whole of it would be an image of gigabytes.
    const qreal ratio = devicePixelRatioF();
    QRect part(QPoint(0, 0), tile->size());
    if (QAbstractScrollArea* area = scrollArea()) {
        const int screen = area->viewport()->height();
        const int seen = tile->mapFromGlobal(area->viewport()->mapToGlobal(QPoint(0, 0))).y();
        const int top = std::clamp(seen - screen, 0, std::max(0, tile->height() - 1));
        const int bottom =
            std::clamp(seen + 2 * screen, top + 1, std::max(top + 1, tile->height()));
        part = QRect(0, top, tile->width(), bottom - top);
    }
    drag_.imageTop = part.top();
    QPixmap image(part.size() * ratio);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    tile->render(&image, QPoint(), QRegion(part), QWidget::DrawChildren);
    drag_.image = image;
    drag_.shadow = Silhouette(image, Qt::black);
    drag_.landing = Silhouette(image, AppTheme::lightTheme().seed);

    drag_.lifted = true;
    drag_.grabOffset = mapFromGlobal(drag_.pressPos).y() - slot.top();
    drag_.target = drag_.index;
    if (!overrideCursor_) {
        QGuiApplication::setOverrideCursor(Qt::ClosedHandCursor);
        overrideCursor_ = true;
    }
    layer_->setGeometry(host_ ? geometry() : rect());
    layer_->raise();
    layer_->show();
    relayout();
    updateDrag();
}

// Follows the pointer: the lifted tile moves with it, and it lands below every tile whose middle
// its bottom edge has passed on the way down (above every tile whose middle its top edge has
// passed on the way up), measured on the places the tiles had when it was lifted.
void ReorderableColumn::updateDrag() {
    const std::vector<QRect>& places = drag_.places;
    const int index = drag_.index;
    const int height = places[index].height();
    const int bottomLimit = places.back().bottom() + 1 - height;
    drag_.top = std::clamp(mapFromGlobal(drag_.pointer).y() - drag_.grabOffset, 0,
                           std::max(0, bottomLimit));

    int target = index;
    if (drag_.top >= places[index].top()) {
        while (target + 1 < count() && places[target + 1].center().y() < drag_.top + height) {
            ++target;
        }
    } else {
        while (target > 0 && places[target - 1].center().y() > drag_.top) {
            --target;
        }
    }
    if (target != drag_.target) {
        drag_.target = target;
        relayout();
    }
    layer_->update();

    if (QAbstractScrollArea* area = scrollArea(); area != nullptr && !autoScroll_.isActive()) {
        const int y = area->viewport()->mapFromGlobal(drag_.pointer).y();
        if (y < kScrollEdge || y > area->viewport()->height() - kScrollEdge) {
            autoScroll_.start();
        }
    }
}

void ReorderableColumn::autoScrollStep() {
    QAbstractScrollArea* area = drag_.lifted ? scrollArea() : nullptr;
    if (area == nullptr) {
        autoScroll_.stop();
        return;
    }
    const int y = area->viewport()->mapFromGlobal(drag_.pointer).y();
    const int below = y - (area->viewport()->height() - kScrollEdge);
    // Only towards the edge the pointer has moved to: lifting a tile near an edge scrolls nothing.
    int step = 0;
    if (y < kScrollEdge && drag_.pointer.y() < drag_.pressPos.y()) {
        step = -std::min(20, 2 + (kScrollEdge - y) / 3);
    } else if (below > 0 && drag_.pointer.y() > drag_.pressPos.y()) {
        step = std::min(20, 2 + below / 3);
    }
    QScrollBar* bar = area->verticalScrollBar();
    const int before = bar->value();
    if (step != 0) {
        bar->setValue(before + step);
    }
    if (bar->value() == before) {
        autoScroll_.stop();
        return;
    }
    updateDrag();
}

QAbstractScrollArea* ReorderableColumn::scrollArea() const {
    for (QWidget* widget = parentWidget(); widget != nullptr; widget = widget->parentWidget()) {
        if (auto* area = qobject_cast<QAbstractScrollArea*>(widget)) {
            return area->viewport()->isAncestorOf(this) ? area : nullptr;
        }
    }
    return nullptr;
}

void ReorderableColumn::endDrag() {
    longPress_.reset();
    autoScroll_.stop();
    const bool wasLifted = drag_.lifted;
    drag_ = {};
    if (overrideCursor_) {
        QGuiApplication::restoreOverrideCursor();
        overrideCursor_ = false;
    }
    if (wasLifted) {
        layer_->hide();
    }
    if (wasLifted || std::exchange(handlesStale_, false)) {
        relayout();
    }
}

QRect ReorderableColumn::handleRect(const QRect& tile) const {
    const QRect strip(tile.left() - kHandleWidth, tile.top(), kHandleWidth,
                      std::min(tile.height(), kHandleHeight));
    return QStyle::visualRect(layoutDirection(), rect(), strip);
}

// Stacks the tiles from the top in the given order; while a tile is lifted, the others make room
// for it at the place where it would land, and the tile itself waits out of sight.
int ReorderableColumn::relayout() {
    const int tileWidth = std::max(0, width() - stripWidth());
    std::vector<int> order;
    for (int i = 0; i < count(); ++i) {
        order.push_back(i);
    }
    if (drag_.lifted) {
        order.erase(order.begin() + drag_.index);
        order.insert(order.begin() + drag_.target, drag_.index);
    }
    std::vector<QRect> logicals(tiles_.size());
    int y = 0;
    for (int i : order) {
        QWidget* tile = tiles_[i];
        const int height = tileHeight(tile, tileWidth);
        const QRect logical(stripWidth(), y, tileWidth, height);
        logicals[i] = logical;
        const QRect place = QStyle::visualRect(layoutDirection(), rect(), logical);
        const bool lifted = drag_.lifted && i == drag_.index;
        if (lifted) {
            landing_ = place;
            tile->setGeometry(
                place.translated(tileOffset()).translated(0, -(place.bottom() + 1) - 1000));
        } else {
            tile->setGeometry(place.translated(tileOffset()));
        }
        y += height + spacing_;
    }
    // The handles follow the tiles they belong to; while a press is followed they are kept, so
    // the pressed one stays where it is and keeps its index.
    if (drag_.index < 0) {
        int first = 0;
        int last = mode_ == DragMode::Handle ? count() : 0;
        if (handleBand_ && first < last) {
            const auto [top, bottom] = *handleBand_;
            while (first < last && logicals[first].bottom() < top) {
                ++first;
            }
            while (last > first && logicals[last - 1].top() > bottom) {
                --last;
            }
        }
        syncHandles(first, last - first);
    }
    for (size_t k = 0; k < handles_.size(); ++k) {
        const int i = handleFirst_ + static_cast<int>(k);
        if (i >= count()) {
            break;
        }
        handles_[k]->setGeometry(handleRect(logicals[i]));
        handles_[k]->setVisible(!(drag_.lifted && i == drag_.index));
    }
    return tiles_.empty() ? 0 : y - spacing_;
}

void ReorderableColumn::syncHandles(int first, int count) {
    handleFirst_ = first;
    const size_t wanted = static_cast<size_t>(std::max(0, count));
    if (handles_.size() == wanted) {
        return;
    }
    // Handles no tile needs wait, hidden, for the next ones: a search that hides the handles
    // and its end that brings them back make none anew.
    while (handles_.size() > wanted) {
        handles_.back()->hide();
        spareHandles_.push_back(handles_.back());
        handles_.pop_back();
    }
    while (handles_.size() < wanted && !spareHandles_.empty()) {
        spareHandles_.back()->show();
        handles_.push_back(spareHandles_.back());
        spareHandles_.pop_back();
    }
    while (handles_.size() < wanted) {
        auto* handle = new QLabel(this);
        handle->setPixmap(AppIcons::pixmap(QStringLiteral("drag_indicator"),
                                           AppTheme::lightTheme().onSurfaceVariant, kHandleIcon));
        handle->setAlignment(Qt::AlignCenter);
        handle->setCursor(Qt::OpenHandCursor);
        handle->show();
        handles_.push_back(handle);
    }
    layer_->raise();
}

void ReorderableColumn::paintDrag(QPainter& painter) {
    if (!drag_.lifted) {
        return;
    }
    const qreal ratio = drag_.image.devicePixelRatio();
    // The landing place: the tile's shape, faintly in the accent colour.
    painter.setOpacity(0.14);
    painter.drawPixmap(landing_.topLeft() + QPoint(0, drag_.imageTop), drag_.landing);
    // The lifted tile with a soft shadow below it, and its handle beside it.
    const QPoint at(landing_.left(), drag_.top + drag_.imageTop);
    for (const auto& [offset, opacity] : {std::pair{2, 0.10}, {5, 0.07}, {9, 0.04}}) {
        painter.setOpacity(opacity);
        painter.drawPixmap(at + QPoint(0, offset), drag_.shadow);
    }
    painter.setOpacity(1.0);
    painter.drawPixmap(at, drag_.image);
    if (mode_ == DragMode::Handle) {
        const QRect tile(QPoint(stripWidth(), drag_.top), drag_.image.size() / ratio);
        const QRect box = handleRect(tile);
        const QPixmap icon = AppIcons::pixmap(QStringLiteral("drag_indicator"),
                                              AppTheme::lightTheme().seed, kHandleIcon);
        QRect iconRect(QPoint(), icon.size() / icon.devicePixelRatio());
        iconRect.moveCenter(box.center());
        painter.drawPixmap(iconRect.topLeft(), icon);
    }
}

}  // namespace app
