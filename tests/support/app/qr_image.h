// QR images for tests, made with libqrencode: black modules on white, `scale` pixels each, with
// the quiet zone around.
#pragma once

#include <qrencode.h>

#include <QByteArray>
#include <QImage>
#include <QString>

namespace testsupport {

inline QImage qrImage(const QString& text, int scale = 6) {
    const QByteArray utf8 = text.toUtf8();
    QRcode* code = QRcode_encodeString8bit(utf8.constData(), 0, QR_ECLEVEL_M);
    if (!code) {
        return {};
    }
    const int quiet = 4;
    const int side = (code->width + 2 * quiet) * scale;
    QImage image(side, side, QImage::Format_Grayscale8);
    image.fill(255);
    for (int y = 0; y < code->width; ++y) {
        for (int x = 0; x < code->width; ++x) {
            if (code->data[y * code->width + x] & 1) {
                for (int dy = 0; dy < scale; ++dy) {
                    uchar* line = image.scanLine((y + quiet) * scale + dy);
                    for (int dx = 0; dx < scale; ++dx) {
                        line[(x + quiet) * scale + dx] = 0;
                    }
                }
            }
        }
    }
    QRcode_free(code);
    return image;
}

}  // namespace testsupport
