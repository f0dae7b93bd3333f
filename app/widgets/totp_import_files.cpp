#include "widgets/totp_import_files.h"

#include <QBuffer>
#include <QFileDialog>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QPointer>
#include <QStringDecoder>
#include <algorithm>

#include "services/qr_decoder.h"
#include "services/totp_service.h"
#include "utils/background_task.h"
#include "utils/log.h"
#include "utils/one_shot.h"
#include "utils/regular_file.h"
#include "widgets/overlay_host.h"

namespace app {

namespace {

TotpImportFiles::Picker& PickerOverride() {
    static TotpImportFiles::Picker picker;
    return picker;
}

QCoro::Task<std::optional<TotpPickedFile>> DialogPick(QWidget* context, QString title) {
    auto* dialog = new QFileDialog(context ? context->window() : nullptr, title);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // The toolkit's own dialog: the same on every desktop, keyboard-driven, inside this window.
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setNameFilter(
        QStringLiteral("*.png *.jpg *.jpeg *.gif *.webp *.bmp *.heic *.heif *.txt *.text"));
    OneShot<std::optional<QString>> chosen;
    QObject::connect(dialog, &QFileDialog::fileSelected,
                     [chosen](const QString& path) { chosen.finish(path); });
    QObject::connect(dialog, &QFileDialog::rejected, [chosen]() { chosen.finish(std::nullopt); });
    QObject::connect(dialog, &QObject::destroyed, [chosen]() { chosen.finish(std::nullopt); });
    dialog->open();
    const std::optional<QString> path = co_await chosen;
    if (!path || path->isEmpty()) {
        co_return std::nullopt;
    }
    co_return TotpPickedFile{QFileInfo(*path).fileName(), *path, {}};
}

}  // namespace

void TotpImportFiles::setPicker(Picker picker) {
    PickerOverride() = std::move(picker);
}

QCoro::Task<std::optional<TotpPickedFile>> TotpImportFiles::pick(QWidget* context, QString title) {
    if (const Picker& picker = PickerOverride()) {
        co_return co_await picker(context, title);
    }
    co_return co_await DialogPick(context, title);
}

QString TotpImportFiles::readText(const TotpPickedFile& file) {
    QByteArray bytes = file.content;
    if (bytes.isEmpty()) {
        if (file.path.isEmpty()) {
            throw TotpFormatError("No file data");
        }
        // Opened once and looked at then: a pipe put at the path is never waited on.
        RegularFileRead read = readRegularFile(file.path, kMaxTextFileBytes);
        if (read.status == RegularFileRead::Status::kTooLarge) {
            throw TotpFormatError("File too large");
        }
        if (read.status != RegularFileRead::Status::kRead) {
            throw TotpFormatError("File cannot be read");
        }
        bytes = std::move(read.bytes);
    }
    if (bytes.size() > kMaxTextFileBytes) {
        throw TotpFormatError("File too large");
    }
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError()) {
        throw TotpFormatError("File is not UTF-8 text");
    }
    return text;
}

namespace {

// The longest side a picture is first decoded at, and at most: a QR code fills a good part of
// any photograph or screenshot it is read from, so a smaller copy still holds every module,
// and a 6000 by 6000 photograph never needs its 144 MB of pixels at once.
constexpr int kFirstSide = 1600;
constexpr int kLargestSide = 3200;

std::optional<QString> QrOfImageBytes(const QByteArray& bytes) {
    for (const int side : {kFirstSide, kLargestSide}) {
        QBuffer buffer;
        buffer.setData(bytes);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer);
        reader.setAllocationLimit(256);
        const QSize size = reader.size();
        // A header that claims a huge image is refused before any pixel is decoded.
        if (!size.isValid() || size.width() > TotpImportFiles::kMaxImageSide ||
            size.height() > TotpImportFiles::kMaxImageSide ||
            static_cast<qint64>(size.width()) * size.height() > TotpImportFiles::kMaxImagePixels) {
            return std::nullopt;
        }
        const bool large = std::max(size.width(), size.height()) > side;
        if (large) {
            reader.setScaledSize(size.scaled(side, side, Qt::KeepAspectRatio));
        }
        QImage image;
        if (!reader.read(&image)) {
            return std::nullopt;
        }
        if (std::optional<QString> text = TotpImportFiles::readQr(image)) {
            return text;
        }
        if (!large) {
            return std::nullopt;  // read at its own size: nothing more to see
        }
    }
    return std::nullopt;
}

}  // namespace

std::optional<QString> TotpImportFiles::readQrFromImagePath(const QString& path) {
    try {
        // Opened once and looked at then: a pipe or a device put at the path is never waited on.
        const RegularFileRead read = readRegularFile(path, kMaxImageFileBytes);
        if (read.status != RegularFileRead::Status::kRead) {
            return std::nullopt;
        }
        return QrOfImageBytes(read.bytes);
    } catch (const std::exception& e) {
        logLine(QStringLiteral("[TotpImport] image unreadable: ") + QString::fromUtf8(e.what()));
        return std::nullopt;
    }
}

std::optional<QString> TotpImportFiles::readQrFromImageBytes(const QByteArray& bytes) {
    try {
        if (bytes.size() > kMaxImageFileBytes) {
            return std::nullopt;
        }
        return QrOfImageBytes(bytes);
    } catch (const std::exception& e) {
        logLine(QStringLiteral("[TotpImport] image unreadable: ") + QString::fromUtf8(e.what()));
        return std::nullopt;
    }
}

QCoro::Task<std::optional<QString>> TotpImportFiles::decodeQrFile(TotpPickedFile file) {
    // Named before the wait: a lambda made inside the awaited expression would be destroyed
    // twice by this compiler's coroutines.
    auto decode = [file = std::move(file)]() {
        if (!file.content.isEmpty()) {
            return readQrFromImageBytes(file.content);
        }
        if (file.path.isEmpty()) {
            return std::optional<QString>();
        }
        return readQrFromImagePath(file.path);
    };
    co_return co_await runInBackground(std::move(decode));
}

QCoro::Task<QString> TotpImportFiles::readTextInBackground(TotpPickedFile file) {
    auto read = [file = std::move(file)]() { return readText(file); };
    co_return co_await runInBackground(std::move(read));
}

QStringList TotpImportFiles::readQrTexts(const QImage& image) {
    if (image.isNull()) {
        return {};
    }
    const QImage grey = image.convertToFormat(QImage::Format_Grayscale8);
    return QrDecoder::decodeLuminance(grey.constBits(), grey.width(), grey.height(),
                                      static_cast<int>(grey.bytesPerLine()));
}

std::optional<QString> TotpImportFiles::readQr(const QImage& image) {
    const QStringList texts = readQrTexts(image);
    if (texts.isEmpty()) {
        return std::nullopt;
    }
    return texts.front();
}

}  // namespace app
