// The lock gate around the pages. Until the lock arrives it passes its child through.
#pragma once

#include "widgets/wrapper_view.h"

namespace app {

class LockWrapper : public WrapperView {
public:
    using WrapperView::WrapperView;
};

}  // namespace app
