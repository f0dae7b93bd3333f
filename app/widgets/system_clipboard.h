// The toolkit's ordinary clipboard for ClipboardService, when the program's secure channel is
// not there.
#pragma once

#include "services/clipboard_service.h"

namespace app {

class SystemClipboard : public PlainClipboard {
public:
    std::optional<QString> text() override;
    void setText(const QString& text) override;
};

}  // namespace app
