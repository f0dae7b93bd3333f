// Texts and margins that keep to an edge of their layout's direction.
//
// A plain-text QLabel reads Qt::AlignLeading and Qt::AlignTrailing by the direction of its own
// text, not by its layout's: on a right-to-left page a Latin name, a number or "AES-256" goes to
// the left, away from the caption or icon it belongs to. keepToEdge() gives the label the
// absolute alignment that its layout direction asks for; setMirroredMargins() swaps left and
// right margins, which Qt never mirrors. Both are worked out again whenever the widget's layout
// direction changes (a change of language), so each is called once, when the widget is built.
#pragma once

#include <QMargins>
#include <Qt>

class QLabel;
class QWidget;

namespace app {

// `alignment` names the edge with Qt::AlignLeading or Qt::AlignTrailing, with any vertical flags.
// A later setAlignment() on the label is overwritten at the next change of direction.
void keepToEdge(QLabel* label, Qt::Alignment alignment);

// Contents margins given as for a left-to-right layout; left and right swap while `widget` is laid
// out right to left.
void setMirroredMargins(QWidget* widget, const QMargins& leftToRight);

}  // namespace app
