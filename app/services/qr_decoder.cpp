/*
 * Runs ZXing over a grey image, looking for QR codes only, and collects their texts; an exception
 * from the decoder is logged and ends the search instead of reaching the caller.
 */
#include "services/qr_decoder.h"

#include <ZXing/ReadBarcode.h>

#include <exception>

#include "utils/log.h"

namespace app {

QStringList QrDecoder::decodeLuminance(const uint8_t* pixels, int width, int height, int stride) {
    QStringList texts;
    // Rows may be padded, so 640 bytes of stride for a width of 638 is accepted; a stride below
    // the width would make rows overlap.
    if (!pixels || width <= 0 || height <= 0 || stride < width) {
        return texts;
    }
    try {
        ZXing::DecodeHints hints;
        hints.setFormats(ZXing::BarcodeFormat::QRCode);
        hints.setTryHarder(true);
        hints.setTryRotate(true);
        const ZXing::ImageView view(pixels, width, height, ZXing::ImageFormat::Lum, stride);
        for (const ZXing::Result& result : ZXing::ReadBarcodes(view, hints)) {
            if (!result.isValid()) {
                continue;
            }
            const QString text = QString::fromStdString(result.text());
            if (!text.isEmpty()) {
                texts.push_back(text);
            }
        }
    } catch (const std::exception& e) {
        logLine(QStringLiteral("[QrDecoder] decoding failed: ") + QString::fromUtf8(e.what()));
    }
    return texts;
}

}  // namespace app
