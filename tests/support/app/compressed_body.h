// Bodies in a content coding, for fake servers that compress: gzip or zlib's deflate of a text,
// and a "bomb" that expands from a few kilobytes to as many bytes as asked for, coded block by
// block so the test never holds the expanded bytes itself.
#pragma once

#include <zlib.h>

#include <QByteArray>
#include <stdexcept>

namespace testsupport {

enum class Coding { kGzip, kDeflate };

class Compressor {
public:
    explicit Compressor(Coding coding) {
        if (deflateInit2(&stream_, 9, Z_DEFLATED, coding == Coding::kGzip ? 15 + 16 : 15, 9,
                         Z_DEFAULT_STRATEGY) != Z_OK) {
            throw std::runtime_error("deflateInit2 failed");
        }
    }
    Compressor(const Compressor&) = delete;
    Compressor& operator=(const Compressor&) = delete;
    ~Compressor() { deflateEnd(&stream_); }

    void add(const QByteArray& bytes) { put(bytes, Z_NO_FLUSH); }
    QByteArray finish(const QByteArray& last = {}) {
        put(last, Z_FINISH);
        return out_;
    }

private:
    void put(const QByteArray& bytes, int flush) {
        stream_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.constData()));
        stream_.avail_in = static_cast<uInt>(bytes.size());
        char block[16 * 1024];
        int rc = Z_OK;
        do {
            stream_.next_out = reinterpret_cast<Bytef*>(block);
            stream_.avail_out = sizeof block;
            rc = deflate(&stream_, flush);
            out_.append(block, static_cast<qsizetype>(sizeof block - stream_.avail_out));
        } while (stream_.avail_out == 0 || (flush == Z_FINISH && rc != Z_STREAM_END));
    }

    z_stream stream_{};
    QByteArray out_;
};

inline QByteArray compressed(const QByteArray& text, Coding coding) {
    return Compressor(coding).finish(text);
}

// A JSON envelope whose message holds `expandedSize` bytes of "a", gzip-coded.
inline QByteArray gzipBomb(qint64 expandedSize) {
    Compressor coder(Coding::kGzip);
    coder.add(R"({"status":200,"message":")");
    const QByteArray block(64 * 1024, 'a');
    for (qint64 left = expandedSize; left > 0; left -= block.size()) {
        coder.add(left >= block.size() ? block : block.left(left));
    }
    return coder.finish(R"("})");
}

}  // namespace testsupport
