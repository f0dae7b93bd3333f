// Plain debug output, one line per event. Secrets never go through here.
#pragma once

#include <QString>

namespace app {

void logLine(const QString& line);

}  // namespace app
