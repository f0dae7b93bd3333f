/*
 * Writes each line to Qt's debug output without added quotes.
 */
#include "utils/log.h"

#include <QDebug>

namespace app {

void logLine(const QString& line) {
    qDebug().noquote() << line;
}

}  // namespace app
