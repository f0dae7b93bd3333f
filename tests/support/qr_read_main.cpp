// Prints the text of each QR code in a picture, one a line; exit status 1 when there is none.
// The end-to-end tests read the receiver's pairing code from a screenshot with it.
//
//   qr_read <picture.png>
#include <QImage>
#include <QString>
#include <cstdio>

#include "services/qr_decoder.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: qr_read <picture>\n");
        return 2;
    }
    const QImage image =
        QImage(QString::fromLocal8Bit(argv[1])).convertToFormat(QImage::Format_Grayscale8);
    if (image.isNull()) {
        std::fprintf(stderr, "qr_read: %s cannot be read\n", argv[1]);
        return 2;
    }
    const QStringList texts = app::QrDecoder::decodeLuminance(
        image.constBits(), image.width(), image.height(), static_cast<int>(image.bytesPerLine()));
    for (const QString& text : texts) {
        std::printf("%s\n", text.toUtf8().constData());
    }
    return texts.isEmpty() ? 1 : 0;
}
