#include "utils/bounded_reply.h"

#include <zlib.h>

#include <QNetworkReply>
#include <QNetworkRequest>
#include <memory>
#include <optional>

#include "utils/one_shot.h"
#include "utils/scheduler.h"

namespace app {

namespace {

// How much is read from the reply, and decoded, at a time; also the network stack's read
// buffer, so it stops reading from the socket while a block waits here.
constexpr qint64 kBlock = 64 * 1024;

// The error the network stack reports for a whole reply with this HTTP status (its own table):
// such a reply is a server's answer, not a failure on the way.
QNetworkReply::NetworkError StatusError(int status) {
    switch (status) {
        case 400:
        case 418:
            return QNetworkReply::ProtocolInvalidOperationError;
        case 401:
            return QNetworkReply::AuthenticationRequiredError;
        case 403:
            return QNetworkReply::ContentAccessDenied;
        case 404:
            return QNetworkReply::ContentNotFoundError;
        case 405:
            return QNetworkReply::ContentOperationNotPermittedError;
        case 407:
            return QNetworkReply::ProxyAuthenticationRequiredError;
        case 409:
            return QNetworkReply::ContentConflictError;
        case 410:
            return QNetworkReply::ContentGoneError;
        case 500:
            return QNetworkReply::InternalServerError;
        case 501:
            return QNetworkReply::OperationNotImplementedError;
        case 503:
            return QNetworkReply::ServiceUnavailableError;
        default:
            if (status > 500) {
                return QNetworkReply::UnknownServerError;
            }
            if (status >= 400) {
                return QNetworkReply::UnknownContentError;
            }
            return QNetworkReply::NoError;
    }
}

// The body's content coding undone as the bytes arrive: none, gzip (also several members one
// after the other, as gzip allows) or deflate (zlib's format, or the bare deflate some servers
// send under that name).
class BodyDecoder {
public:
    enum class Step { kOk, kDamaged, kOverLimit };

    BodyDecoder() = default;
    BodyDecoder(const BodyDecoder&) = delete;
    BodyDecoder& operator=(const BodyDecoder&) = delete;
    ~BodyDecoder() {
        if (open_) {
            inflateEnd(&stream_);
        }
    }

    // False for a coding that was not offered.
    bool start(const QByteArray& contentEncoding) {
        const QByteArray coding = contentEncoding.trimmed().toLower();
        if (coding.isEmpty() || coding == "identity") {
            coding_ = Coding::kIdentity;
        } else if (coding == "gzip" || coding == "x-gzip") {
            coding_ = Coding::kGzip;
        } else if (coding == "deflate") {
            coding_ = Coding::kDeflate;
        } else {
            return false;
        }
        return true;
    }

    // Appends what `raw` decodes to to `out`, stopping once `out` holds more than `limit`.
    Step feed(const QByteArray& raw, QByteArray& out, qint64 limit) {
        if (coding_ == Coding::kIdentity) {
            out += raw;
            return out.size() > limit ? Step::kOverLimit : Step::kOk;
        }
        if (raw.isEmpty()) {
            return Step::kOk;
        }
        if (!open_ && !open(raw)) {
            return Step::kDamaged;
        }
        stream_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(raw.constData()));
        stream_.avail_in = static_cast<uInt>(raw.size());
        char block[16 * 1024];
        for (;;) {
            if (ended_) {
                if (stream_.avail_in == 0) {
                    return Step::kOk;
                }
                // Only gzip may go on after the end of its stream, with another member.
                if (coding_ != Coding::kGzip || inflateReset(&stream_) != Z_OK) {
                    return Step::kDamaged;
                }
                ended_ = false;
            }
            stream_.next_out = reinterpret_cast<Bytef*>(block);
            stream_.avail_out = sizeof block;
            const int rc = inflate(&stream_, Z_NO_FLUSH);
            const qsizetype produced = static_cast<qsizetype>(sizeof block - stream_.avail_out);
            out.append(block, produced);
            if (out.size() > limit) {
                return Step::kOverLimit;
            }
            if (rc == Z_STREAM_END) {
                ended_ = true;
                continue;
            }
            if (rc == Z_BUF_ERROR || (rc == Z_OK && stream_.avail_in == 0 && produced == 0)) {
                return Step::kOk;  // all taken; the rest comes with the next bytes
            }
            if (rc != Z_OK) {
                return Step::kDamaged;
            }
        }
    }

    // A coded body is whole only when its coding came to its end.
    bool complete() const { return coding_ == Coding::kIdentity || ended_; }

private:
    enum class Coding { kIdentity, kGzip, kDeflate };

    bool open(const QByteArray& first) {
        int windowBits = 15 + 16;  // gzip
        if (coding_ == Coding::kDeflate) {
            // zlib's two-byte header: method 8, and the pair a multiple of 31.
            const auto cmf = static_cast<unsigned char>(first.at(0));
            const auto flg = first.size() > 1 ? static_cast<unsigned char>(first.at(1)) : 0u;
            const bool zlib = (cmf & 0x0f) == 8 && first.size() > 1 && ((cmf << 8) | flg) % 31 == 0;
            windowBits = zlib ? 15 : -15;
        }
        stream_ = z_stream{};
        if (inflateInit2(&stream_, windowBits) != Z_OK) {
            return false;
        }
        open_ = true;
        return true;
    }

    Coding coding_ = Coding::kIdentity;
    z_stream stream_{};
    bool open_ = false;
    bool ended_ = false;
};

// Shared with the reply's connections, which may outlive the wait.
struct ReadState {
    explicit ReadState(qint64 max) : maxBytes(max) {}
    const qint64 maxBytes;
    BodyDecoder decoder;
    bool headersSeen = false;
    qint64 wireBytes = 0;
    QByteArray body;
    std::optional<BoundedReply::End> stop;
    QString error;
};

void Stop(QNetworkReply* reply, ReadState& state, BoundedReply::End end, QString error = {}) {
    if (state.stop) {
        return;
    }
    state.stop = end;
    state.error = std::move(error);
    state.body.clear();
    reply->abort();
}

void ReadHeaders(QNetworkReply* reply, ReadState& state) {
    if (state.headersSeen || state.stop) {
        return;
    }
    state.headersSeen = true;
    const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
    if (length.isValid() && length.toLongLong() > state.maxBytes) {
        Stop(reply, state, BoundedReply::End::kTooLarge);
        return;
    }
    if (!state.decoder.start(reply->rawHeader("Content-Encoding"))) {
        Stop(reply, state, BoundedReply::End::kBroken,
             QStringLiteral("the reply uses a content coding that was not offered"));
    }
}

void ReadBody(QNetworkReply* reply, ReadState& state) {
    ReadHeaders(reply, state);
    while (!state.stop && reply->bytesAvailable() > 0) {
        const QByteArray raw = reply->read(kBlock);
        state.wireBytes += raw.size();
        if (state.wireBytes > state.maxBytes) {
            Stop(reply, state, BoundedReply::End::kTooLarge);
            return;
        }
        switch (state.decoder.feed(raw, state.body, state.maxBytes)) {
            case BodyDecoder::Step::kOk:
                break;
            case BodyDecoder::Step::kOverLimit:
                Stop(reply, state, BoundedReply::End::kTooLarge);
                return;
            case BodyDecoder::Step::kDamaged:
                Stop(reply, state, BoundedReply::End::kBroken,
                     QStringLiteral("the reply's compressed body is damaged"));
                return;
        }
    }
}

}  // namespace

void acceptDecodableCodings(QNetworkRequest& request) {
    request.setRawHeader("Accept-Encoding", "gzip, deflate");
}

QCoro::Task<BoundedReply> readBoundedReply(QNetworkReply* reply, qint64 maxBytes,
                                           std::chrono::milliseconds timeout) {
    const auto state = std::make_shared<ReadState>(maxBytes);
    reply->setReadBufferSize(kBlock);
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply,
                     [reply, state] { ReadHeaders(reply, *state); });
    QObject::connect(reply, &QNetworkReply::readyRead, reply,
                     [reply, state] { ReadBody(reply, *state); });

    // Whichever comes first: the end of the reply, or the time-out.
    OneShot<bool> race;
    QObject::connect(reply, &QNetworkReply::finished, reply, [race] { race.finish(true); });
    const std::unique_ptr<Scheduler::Pending> timer =
        Scheduler::instance().startOneShot(timeout, [race] { race.finish(false); });
    const bool finished = co_await race;

    BoundedReply result;
    if (!finished) {
        Stop(reply, *state, BoundedReply::End::kTimedOut);
    }
    result.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QNetworkReply::NetworkError error = reply->error();
    if (!state->stop && result.status == 0) {
        // No HTTP reply at all: refused, unreachable, TLS refused.
        Stop(reply, *state, BoundedReply::End::kBroken, reply->errorString());
    }
    if (!state->stop && error != QNetworkReply::NoError && error != StatusError(result.status)) {
        Stop(reply, *state, BoundedReply::End::kBroken,
             QStringLiteral("the reply did not arrive whole (%1)").arg(reply->errorString()));
    }
    // Whatever the stack still holds.
    ReadBody(reply, *state);
    if (!state->stop && !state->decoder.complete()) {
        Stop(reply, *state, BoundedReply::End::kBroken,
             QStringLiteral("the reply's compressed body ended before its end"));
    }
    if (state->stop) {
        result.end = *state->stop;
        result.error = state->error;
        co_return result;
    }
    result.end = BoundedReply::End::kWhole;
    result.body = std::move(state->body);
    co_return result;
}

}  // namespace app
