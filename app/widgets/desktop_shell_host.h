// The desktop shell's views around the pages: the hide-to-background tip scope and the host of
// the quick-search window. Until the desktop shell arrives they pass their child through.
#pragma once

#include "widgets/wrapper_view.h"

namespace app {

class DesktopHideTipScope : public WrapperView {
public:
    using WrapperView::WrapperView;
};

class DesktopShellHost : public WrapperView {
public:
    using WrapperView::WrapperView;
};

}  // namespace app
