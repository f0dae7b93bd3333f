// The files an authenticator account is imported from: the open dialog (QR images and text
// files), a text file's contents and the text of a QR image's code. Files are read within
// bounds: a text file of more than a megabyte and an image larger than the screens this program
// runs on are refused before they are read whole, and only what the path names when it is
// opened, if it is a regular file, is read.
#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>
#include <functional>
#include <optional>

class QImage;
class QWidget;

namespace app {

struct TotpPickedFile {
    QString name;
    QString path;
    QByteArray content;  // may be empty: then the path is read
};

class TotpImportFiles {
public:
    TotpImportFiles() = delete;

    static constexpr qint64 kMaxTextFileBytes = 1024 * 1024;
    static constexpr qint64 kMaxImageFileBytes = 32 * 1024 * 1024;
    static constexpr int kMaxImageSide = 8192;
    static constexpr qint64 kMaxImagePixels = 40LL * 1000 * 1000;

    // The open dialog with `title`, for one image or text file; none when cancelled.
    static QCoro::Task<std::optional<TotpPickedFile>> pick(QWidget* context, QString title);
    using Picker =
        std::function<QCoro::Task<std::optional<TotpPickedFile>>(QWidget* context, QString title)>;
    // Tests answer the dialog themselves; an empty picker goes back to the dialog.
    static void setPicker(Picker picker);

    // The file's text as strict UTF-8. Throws TotpFormatError: no data, too large, not UTF-8,
    // or a file that cannot be read.
    static QString readText(const TotpPickedFile& file);
    // The text of the first QR code with text in the image file; none when there is none, the
    // file is not an image this machine reads, or it is beyond the bounds. Never throws.
    static std::optional<QString> readQrFromImagePath(const QString& path);
    // The same for the bytes of an image file.
    static std::optional<QString> readQrFromImageBytes(const QByteArray& bytes);
    // The QR code's text of a picked image file (its content, or else its path), decoded off
    // the UI thread; a large picture is decoded at a reduced size first. Never throws.
    static QCoro::Task<std::optional<QString>> decodeQrFile(TotpPickedFile file);
    // readText off the UI thread; throws what readText throws.
    static QCoro::Task<QString> readTextInBackground(TotpPickedFile file);
    // The same for an image in memory (a camera frame).
    static std::optional<QString> readQr(const QImage& image);
    static QStringList readQrTexts(const QImage& image);
};

}  // namespace app
