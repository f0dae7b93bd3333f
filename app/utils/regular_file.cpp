/*
 * Opens a path once and makes every decision on what was opened: its kind, then its size, then its
 * bytes. The size only sets the first buffer; the read loop enforces the limit itself, because a
 * file can grow meanwhile. Every outcome but success goes through Ends, which carries no bytes, so
 * a partial read never reaches the caller.
 */
#include "utils/regular_file.h"

#include <QFile>
#include <cerrno>
#include <cstring>

#if defined(Q_OS_UNIX)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace app {

namespace {

RegularFileRead Ends(RegularFileRead::Status status, QString error = {}) {
    RegularFileRead result;
    result.status = status;
    result.error = std::move(error);
    return result;
}

}  // namespace

#if defined(Q_OS_UNIX)

RegularFileRead readRegularFile(const QString& path, qint64 maxBytes) {
    using Status = RegularFileRead::Status;
    const QByteArray name = QFile::encodeName(path);
    // Non-blocking: opening a pipe would otherwise wait for a writer that may never come.
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        // Copied at once, since later calls may overwrite errno.
        const int error = errno;
        // ENOTDIR means that a leading part of the path is not a folder, so nothing can exist
        // there either.
        if (error == ENOENT || error == ENOTDIR) {
            return Ends(Status::kMissing);
        }
        return Ends(Status::kFailed, QString::fromLocal8Bit(std::strerror(error)));
    }
    // Closes the descriptor on every return below, including when an allocation throws.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        return Ends(Status::kFailed, QString::fromLocal8Bit(std::strerror(errno)));
    }
    if (!S_ISREG(st.st_mode)) {
        return Ends(Status::kNotRegular);
    }
    // Refuses a large file before any memory is set aside for it.
    if (st.st_size > maxBytes) {
        return Ends(Status::kTooLarge);
    }
    RegularFileRead result;
    // One byte more than allowed tells a file that grew since it was looked at.
    result.bytes.resize(static_cast<qsizetype>(st.st_size) + 1);
    qsizetype filled = 0;
    for (;;) {
        // Reached only when the file filled the spare byte too. With maxBytes 100 and a first size
        // of 10, the buffer grows from 11 to 101 bytes, never further; once 101 are filled the
        // file is too large.
        if (filled == result.bytes.size()) {
            if (filled > maxBytes) {
                return Ends(Status::kTooLarge);
            }
            result.bytes.resize(std::min<qint64>(maxBytes + 1, filled + 64 * 1024));
        }
        const ssize_t got = ::read(fd, result.bytes.data() + filled,
                                   static_cast<size_t>(result.bytes.size() - filled));
        if (got < 0) {
            // A signal interrupted the read before any byte came; the same read is tried again.
            if (errno == EINTR) {
                continue;
            }
            return Ends(Status::kFailed, QString::fromLocal8Bit(std::strerror(errno)));
        }
        if (got == 0) {
            break;
        }
        filled += got;
    }
    if (filled > maxBytes) {
        return Ends(Status::kTooLarge);
    }
    // Cuts off the spare room that the end of the file left unfilled.
    result.bytes.truncate(filled);
    return result;
}

#else

// Elsewhere the toolkit opens the file; a pipe or a device is told by its being sequential.
RegularFileRead readRegularFile(const QString& path, qint64 maxBytes) {
    using Status = RegularFileRead::Status;
    QFile file(path);
    if (!file.exists()) {
        return Ends(Status::kMissing);
    }
    if (!file.open(QIODevice::ReadOnly)) {
        return Ends(Status::kFailed, file.errorString());
    }
    if (file.isSequential()) {
        return Ends(Status::kNotRegular);
    }
    RegularFileRead result;
    // Asking for one byte past the limit tells a file of exactly maxBytes from a longer one.
    result.bytes = file.read(maxBytes + 1);
    if (file.error() != QFileDevice::NoError) {
        return Ends(Status::kFailed, file.errorString());
    }
    if (result.bytes.size() > maxBytes) {
        return Ends(Status::kTooLarge);
    }
    return result;
}

#endif

}  // namespace app
