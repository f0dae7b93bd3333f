/*
 * Shows a ring in a small centred panel from construction until the owner ends it through a
 * pointer that empties itself if the overlay is destroyed first.
 */
#include "widgets/progress_overlay.h"

#include <QVBoxLayout>

#include "widgets/busy_indicator.h"

namespace app {

ProgressOverlay::ProgressOverlay(QWidget* context) : ModalOverlay(context, Placement::Center) {
    setObjectName(QStringLiteral("ProgressOverlay"));
    setDismissible(false);
    // The ring and both margins need 40 + 2 * 24 = 88, within this limit.
    setMaximumPanelWidth(96);
    panelLayout()->setContentsMargins(24, 24, 24, 24);
    auto* ring = new BusyIndicator(panel(), 40);
    ring->setAccessibleName(QStringLiteral("progress"));
    panelLayout()->addWidget(ring, 0, Qt::AlignCenter);
    open();
}

void ProgressOverlay::close(QPointer<ProgressOverlay>& overlay) {
    if (overlay && !overlay->isFinished()) {
        overlay->done(0);
    }
    overlay.clear();
}

}  // namespace app
