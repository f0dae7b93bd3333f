// QR codes read from a grey image (one byte per pixel): what the image file import and the
// camera hand over once they have an image.
#pragma once

#include <QStringList>
#include <cstdint>

namespace app {

class QrDecoder {
public:
    QrDecoder() = delete;

    // The texts of every QR code found, in the order found, empty ones left out. `stride` is the
    // number of bytes from one row to the next.
    static QStringList decodeLuminance(const uint8_t* pixels, int width, int height, int stride);
};

}  // namespace app
