/*
 * One follower object per widget keeps the alignment and margins as they were given and derives
 * the applied values from them at each change of direction. Since the originals are never
 * overwritten, repeated changes do not add up.
 */
#include "widgets/direction_edges.h"

#include <QEvent>
#include <QLabel>
#include <QStyle>
#include <optional>

namespace app {

namespace {

// Lives as a child of the widget it serves and applies its choices on every change of the
// widget's layout direction.
class DirectionFollower : public QObject {
public:
    explicit DirectionFollower(QWidget* widget) : QObject(widget), widget_(widget) {
        setObjectName(QStringLiteral("directionFollower"));
        widget->installEventFilter(this);
    }

    static DirectionFollower* of(QWidget* widget) {
        // The name matters for the lookup: the class has no Q_OBJECT, so by type alone any QObject
        // child would match.
        auto* follower = widget->findChild<DirectionFollower*>(QStringLiteral("directionFollower"),
                                                               Qt::FindDirectChildrenOnly);
        return follower ? follower : new DirectionFollower(widget);
    }

    void setAlignment(Qt::Alignment alignment) {
        alignment_ = alignment;
        apply();
    }
    void setMargins(const QMargins& margins) {
        margins_ = margins;
        apply();
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == widget_ && event->type() == QEvent::LayoutDirectionChange) {
            apply();
        }
        // The event is only observed; the widget must still handle it.
        return false;
    }

private:
    void apply() {
        const Qt::LayoutDirection direction = widget_->layoutDirection();
        if (alignment_) {
            if (auto* label = qobject_cast<QLabel*>(widget_)) {
                // AlignLeading becomes the right edge in a right-to-left layout. AlignAbsolute
                // keeps the label from mirroring that result a second time.
                label->setAlignment(QStyle::visualAlignment(direction, *alignment_) |
                                    Qt::AlignAbsolute);
            }
        }
        if (margins_) {
            const QMargins& m = *margins_;
            // Right to left, margins of 10 left and 4 right are applied as 4 left and 10 right.
            widget_->setContentsMargins(direction == Qt::RightToLeft
                                            ? QMargins(m.right(), m.top(), m.left(), m.bottom())
                                            : m);
        }
    }

    QWidget* widget_;
    std::optional<Qt::Alignment> alignment_;
    std::optional<QMargins> margins_;
};

}  // namespace

void keepToEdge(QLabel* label, Qt::Alignment alignment) {
    DirectionFollower::of(label)->setAlignment(alignment);
}

void setMirroredMargins(QWidget* widget, const QMargins& leftToRight) {
    DirectionFollower::of(widget)->setMargins(leftToRight);
}

}  // namespace app
