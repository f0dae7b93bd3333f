#include "widgets/totp_import_files.h"

#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QPointer>
#include <QStringDecoder>

#include "services/qr_decoder.h"
#include "services/totp_service.h"
#include "utils/log.h"
#include "utils/one_shot.h"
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
        QFile in(file.path);
        if (!in.open(QIODevice::ReadOnly)) {
            throw TotpFormatError("File cannot be read");
        }
        // One byte more than allowed tells a file that is too large without reading it whole.
        bytes = in.read(kMaxTextFileBytes + 1);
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

std::optional<QString> TotpImportFiles::readQrFromImagePath(const QString& path) {
    try {
        const QFileInfo info(path);
        if (!info.isFile() || info.size() > kMaxImageFileBytes) {
            return std::nullopt;
        }
        QImageReader reader(path);
        reader.setAllocationLimit(256);
        const QSize size = reader.size();
        // A header that claims a huge image is refused before any pixel is decoded.
        if (!size.isValid() || size.width() > kMaxImageSide || size.height() > kMaxImageSide ||
            static_cast<qint64>(size.width()) * size.height() > kMaxImagePixels) {
            return std::nullopt;
        }
        QImage image;
        if (!reader.read(&image)) {
            return std::nullopt;
        }
        return readQr(image);
    } catch (const std::exception& e) {
        logLine(QStringLiteral("[TotpImport] image unreadable: ") + QString::fromUtf8(e.what()));
        return std::nullopt;
    }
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
