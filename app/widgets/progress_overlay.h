// A modal progress indicator: a centred ring over the dimmed window that neither a click
// outside nor Escape closes; its owner closes it when the work is done.
#pragma once

#include <QPointer>

#include "widgets/modal_overlay.h"

namespace app {

class ProgressOverlay : public ModalOverlay {
    Q_OBJECT
public:
    // Opens at once over the root view of `context`.
    explicit ProgressOverlay(QWidget* context);

    // Closes `overlay` if it is still open.
    static void close(QPointer<ProgressOverlay>& overlay);
};

}  // namespace app
