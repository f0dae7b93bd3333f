// Collects the program's debug lines while it lives, for tests that check what is logged (and
// that no secret is).
#pragma once

#include <QMutex>
#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace testsupport {

class LogCapture {
public:
    LogCapture() {
        lines().clear();
        previous_ = qInstallMessageHandler(&LogCapture::handle);
    }
    ~LogCapture() { qInstallMessageHandler(previous_); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    QStringList all() const { return lines(); }
    bool contains(const QString& text) const {
        for (const QString& line : lines()) {
            if (line.contains(text)) {
                return true;
            }
        }
        return false;
    }
    // The lines that contain any of `secrets`.
    QStringList leaking(const QStringList& secrets) const {
        QStringList found;
        for (const QString& line : lines()) {
            for (const QString& secret : secrets) {
                if (!secret.isEmpty() && line.contains(secret)) {
                    found.append(line);
                }
            }
        }
        return found;
    }

private:
    static QStringList& lines() {
        static QStringList l;
        return l;
    }
    static void handle(QtMsgType, const QMessageLogContext&, const QString& message) {
        lines().append(message);
    }
    QtMessageHandler previous_ = nullptr;
};

}  // namespace testsupport
