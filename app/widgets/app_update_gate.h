// The outermost root view: shows the required-update screen in place of everything below it
// when an update is required. Until the update check arrives it passes its child through.
#pragma once

#include "widgets/wrapper_view.h"

namespace app {

class AppUpdateGate : public WrapperView {
public:
    using WrapperView::WrapperView;
};

}  // namespace app
