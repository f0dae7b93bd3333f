// Reading a file the user picked, in one step: the path is opened once, without waiting for a
// writer (a pipe) or a device, and only then looked at, so nothing put in its place between a
// check and the open is ever read or waited for. Safe on any thread.
//
// The path is followed as the system follows it (a link the user picked reads its target); what
// counts is what was opened: only a regular file is read.
#pragma once

#include <QByteArray>
#include <QString>

namespace app {

struct RegularFileRead {
    enum class Status {
        kRead,        // `bytes` holds the whole file
        kMissing,     // nothing at the path
        kNotRegular,  // a folder, a pipe, a device or a socket
        kTooLarge,    // more than the limit, before or while reading
        kFailed,      // the system refused; `error` says why
    };
    Status status = Status::kRead;
    QByteArray bytes;
    QString error;
};

// At most `maxBytes` are read; a file that holds more (or grew while it was read) is kTooLarge.
RegularFileRead readRegularFile(const QString& path, qint64 maxBytes);

}  // namespace app
