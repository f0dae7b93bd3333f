/*
 * Sends one request over a fresh socket and turns the bytes that come back into a status and body,
 * or throws. A coroutine writes the serialized request once the socket connects, then suspends
 * until a signal or the timer ends the wait. Each signal that brings bytes feeds them to an
 * incremental parser, which keeps its position between calls, so an answer may be split at any
 * byte. After the wait, the parser's verdict, whether a connection was made and whether any byte
 * arrived together choose between the reply and the error text.
 */
#include "services/sync/sync_http_client.h"

#include <QNetworkProxy>
#include <QTcpSocket>
#include <algorithm>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "utils/one_shot.h"
#include "utils/scheduler.h"

namespace app {

namespace {

// Checked while a terminator is still missing, so an endless head or trailer line cannot grow the
// pending bytes without bound.
constexpr qsizetype kMaxReplyHead = 64 * 1024;
constexpr qsizetype kMaxChunkLine = 1024;

// Reads one answer as its bytes arrive.
class ReplyReader {
public:
    enum class State { kReading, kWhole, kTooLarge, kNotHttp };

    explicit ReplyReader(qint64 maxBody) : maxBody_(maxBody) {}

    // A verdict is final: once the state leaves kReading, later bytes are ignored. Feeding an
    // empty array is therefore a way to ask for the current state, as send() does after its wait.
    State feed(const QByteArray& bytes) {
        if (state_ == State::kReading) {
            started_ = started_ || !bytes.isEmpty();
            pending_ += bytes;
            state_ = step();
        }
        return state_;
    }
    // The peer closed: a body without a length ends here.
    State closed() {
        if (state_ == State::kReading && part_ == Part::kUntilClose) {
            state_ = State::kWhole;
        }
        return state_;
    }
    bool started() const { return started_; }
    // Moves the body out, so call it once, after kWhole.
    SyncHttpReply take() { return SyncHttpReply{status_, std::move(body_)}; }

private:
    enum class Part { kHead, kLength, kChunkSize, kChunkData, kChunkEnd, kTrailer, kUntilClose };

    // Consumes as many parts as the pending bytes allow and returns when it needs more or has a
    // verdict. One call can thus pass through the head, several chunks and the trailer.
    State step() {
        for (;;) {
            switch (part_) {
                case Part::kHead: {
                    const qsizetype end = pending_.indexOf("\r\n\r\n");
                    if (end < 0) {
                        return pending_.size() > kMaxReplyHead ? State::kNotHttp : State::kReading;
                    }
                    const QByteArray head = pending_.left(end);
                    pending_.remove(0, end + 4);
                    // No verdict means going round again: part_ now names the body's form, or is
                    // still kHead after an interim answer, so the next head is parsed from the
                    // bytes left over.
                    if (const std::optional<State> decided = readHead(head)) {
                        return *decided;
                    }
                    break;
                }
                case Part::kLength:
                case Part::kChunkData: {
                    // Takes no more than this body or chunk still lacks. With remaining_ 10 and 4
                    // bytes pending, it takes 4, leaves 6 and waits; what follows a chunk's data
                    // stays pending for the next part.
                    const qsizetype take =
                        static_cast<qsizetype>(std::min<qint64>(remaining_, pending_.size()));
                    body_ += pending_.left(take);
                    pending_.remove(0, take);
                    remaining_ -= take;
                    if (remaining_ > 0) {
                        return State::kReading;
                    }
                    if (part_ == Part::kLength) {
                        return State::kWhole;
                    }
                    part_ = Part::kChunkEnd;
                    break;
                }
                case Part::kChunkEnd:
                    // The CR may arrive without its LF, so nothing is judged until both bytes are
                    // there.
                    if (pending_.size() < 2) {
                        return State::kReading;
                    }
                    if (!pending_.startsWith("\r\n")) {
                        return State::kNotHttp;
                    }
                    pending_.remove(0, 2);
                    part_ = Part::kChunkSize;
                    break;
                case Part::kChunkSize: {
                    const qsizetype end = pending_.indexOf("\r\n");
                    if (end < 0) {
                        return pending_.size() > kMaxChunkLine ? State::kNotHttp : State::kReading;
                    }
                    QByteArray line = pending_.left(end);
                    pending_.remove(0, end + 2);
                    const qsizetype extension = line.indexOf(';');
                    if (extension >= 0) {
                        line.truncate(extension);
                    }
                    line = line.trimmed();
                    bool ok = false;
                    // Hexadecimal: "1A;x=y" is cut to "1A" and gives 26. Fifteen digits stay below
                    // 2^60, so the sum with the body size below cannot overflow.
                    const qint64 size = line.size() <= 15 ? line.toLongLong(&ok, 16) : -1;
                    // The number parser accepts a sign, which a chunk size may not have; "-0"
                    // would otherwise pass as the last chunk.
                    if (!ok || size < 0 || line.startsWith('+') || line.startsWith('-')) {
                        return State::kNotHttp;
                    }
                    if (size == 0) {
                        part_ = Part::kTrailer;
                        break;
                    }
                    // Judged by the announced size, before any of the chunk is stored: with
                    // maxBody_ 100 and 90 bytes held, a chunk of 20 is refused.
                    if (body_.size() + size > maxBody_) {
                        return State::kTooLarge;
                    }
                    remaining_ = size;
                    part_ = Part::kChunkData;
                    break;
                }
                case Part::kTrailer: {
                    const qsizetype end = pending_.indexOf("\r\n");
                    if (end < 0) {
                        return pending_.size() > kMaxReplyHead ? State::kNotHttp : State::kReading;
                    }
                    // An empty line ends the answer; trailer fields before it are dropped unread.
                    const bool last = end == 0;
                    pending_.remove(0, end + 2);
                    if (last) {
                        return State::kWhole;
                    }
                    break;
                }
                case Part::kUntilClose:
                    body_ += pending_;
                    pending_.clear();
                    // Stays kReading however much has come, since only closed() can complete this
                    // form.
                    return body_.size() > maxBody_ ? State::kTooLarge : State::kReading;
            }
        }
    }

    // The status line and headers; a state when they decide the answer, else how the body
    // comes is set in part_.
    std::optional<State> readHead(const QByteArray& head) {
        const QList<QByteArray> lines = head.split('\n');
        // value() gives an empty array for a missing item, so a short status line fails the checks
        // below instead of reading out of range.
        const QList<QByteArray> statusLine = lines.value(0).trimmed().split(' ');
        bool ok = false;
        const int status = statusLine.value(1).toInt(&ok);
        if (!statusLine.value(0).startsWith("HTTP/1.") || !ok || status < 100 || status > 999 ||
            statusLine.value(1).size() != 3) {
            return State::kNotHttp;
        }
        if (status < 200) {
            return std::nullopt;  // an interim answer: the real one follows
        }
        status_ = status;
        std::optional<QByteArray> length;
        std::optional<QByteArray> coding;
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].trimmed();
            const qsizetype colon = line.indexOf(':');
            if (colon <= 0) {
                return State::kNotHttp;
            }
            const QByteArray name = line.left(colon).trimmed().toLower();
            const QByteArray value = line.mid(colon + 1).trimmed();
            if (name == "content-length") {
                // Repeated lengths must match as text: "5" twice is accepted, "5" and "05" are
                // not.
                if (length && *length != value) {
                    return State::kNotHttp;
                }
                length = value;
            } else if (name == "transfer-encoding") {
                coding = value.toLower();
            }
        }
        // These statuses have no body, so this comes before the length and coding, which may be
        // present all the same.
        if (status == 204 || status == 304) {
            return State::kWhole;
        }
        // Chunked coding takes precedence: a Content-Length beside it is not used.
        if (coding) {
            if (*coding != "chunked") {
                return State::kNotHttp;
            }
            part_ = Part::kChunkSize;
            return std::nullopt;
        }
        if (!length) {
            part_ = Part::kUntilClose;
            return std::nullopt;
        }
        bool digits = !length->isEmpty() && length->size() <= 15;
        for (char c : *length) {
            digits = digits && c >= '0' && c <= '9';
        }
        if (!digits) {
            return State::kNotHttp;
        }
        remaining_ = length->toLongLong();
        if (remaining_ > maxBody_) {
            return State::kTooLarge;
        }
        // Must follow the limit check, so that a declared length cannot reserve more than
        // maxBody_.
        body_.reserve(static_cast<qsizetype>(remaining_));
        part_ = Part::kLength;
        return remaining_ == 0 ? std::optional<State>(State::kWhole) : std::nullopt;
    }

    qint64 maxBody_;
    State state_ = State::kReading;
    Part part_ = Part::kHead;
    bool started_ = false;
    QByteArray pending_;
    // Bytes still to come of the whole body in kLength, or of the current chunk in kChunkData.
    qint64 remaining_ = 0;
    int status_ = 0;
    QByteArray body_;
};

QByteArray RequestBytes(const SyncHttpRequest& request) {
    QByteArray out = request.method + ' ' + request.path +
                     " HTTP/1.1\r\nhost: " + request.host.toString().toLatin1() + ':' +
                     QByteArray::number(request.port) + "\r\n";
    for (const auto& [name, value] : request.headers) {
        out += name + ": " + value + "\r\n";
    }
    // A POST without a body still states a length of 0; other methods with an empty body send no
    // length.
    if (!request.body.isEmpty() || request.method == "POST") {
        out += "content-length: " + QByteArray::number(request.body.size()) + "\r\n";
    }
    out += "connection: close\r\n\r\n";
    return out + request.body;
}

// What ended the wait, not whether the answer is whole: after kClosed or kFailed the parser still
// decides that.
enum class End { kRead, kClosed, kFailed, kTimedOut };

}  // namespace

// The request is taken by value so that it lives in the coroutine across the suspension.
QCoro::Task<SyncHttpReply> SyncHttpClient::send(SyncHttpRequest request) {
    const auto socket = std::make_unique<QTcpSocket>();
    // Not a proxy's business: the receiver is on the local network.
    socket->setProxy(QNetworkProxy::NoProxy);
    // Shared with the socket's connections, which end with the socket.
    const auto reader = std::make_shared<ReplyReader>(request.maxBody);
    const auto connected = std::make_shared<bool>(false);
    const QByteArray bytes = RequestBytes(request);
    QTcpSocket* raw = socket.get();

    OneShot<End> end;
    QObject::connect(raw, &QTcpSocket::connected, raw, [raw, connected, bytes] {
        *connected = true;
        raw->write(bytes);
    });
    QObject::connect(raw, &QTcpSocket::readyRead, raw, [raw, reader, end] {
        if (reader->feed(raw->readAll()) != ReplyReader::State::kReading) {
            end.finish(End::kRead);
        }
    });
    QObject::connect(raw, &QTcpSocket::disconnected, raw, [raw, reader, end] {
        // The last bytes may arrive together with the close, so they are read before the wait
        // ends.
        reader->feed(raw->readAll());
        end.finish(End::kClosed);
    });
    QObject::connect(raw, &QTcpSocket::errorOccurred, raw,
                     [raw, reader, end](QAbstractSocket::SocketError) {
                         // Qt also reports a peer's ordinary close as an error, so a complete
                         // answer can end this way and its bytes must be kept.
                         reader->feed(raw->readAll());
                         end.finish(End::kFailed);
                     });
    // Started before the connection attempt, so connecting counts against the time-out too.
    const std::unique_ptr<Scheduler::Pending> timer =
        Scheduler::instance().startOneShot(request.timeout, [end] { end.finish(End::kTimedOut); });
    raw->connectToHost(request.host, request.port);
    const End how = co_await end;
    // Copied before the socket is torn down, while it still describes what ended the wait.
    const QString socketError = raw->errorString();
    // Drops the signal connections, not the network one, so that abort() cannot run the handlers
    // above.
    raw->disconnect();
    raw->abort();

    if (how == End::kTimedOut) {
        throw std::runtime_error("The target device did not answer within " +
                                 std::to_string(request.timeout.count() / 1000) + " seconds");
    }
    ReplyReader::State state = reader->feed({});
    if (how != End::kRead) {
        state = reader->closed();
    }
    switch (state) {
        case ReplyReader::State::kWhole:
            co_return reader->take();
        case ReplyReader::State::kTooLarge:
            throw std::runtime_error(kTooLarge);
        case ReplyReader::State::kNotHttp:
            throw std::runtime_error(kNotHttp);
        case ReplyReader::State::kReading:
            break;
    }
    // The socket's text is used only if no connection was made; after that, the first received
    // byte decides between the two messages below.
    if (!*connected) {
        throw std::runtime_error(socketError.toStdString());
    }
    throw std::runtime_error(reader->started() ? kBrokeOffDuringAnswer : kClosedBeforeAnswer);
}

}  // namespace app
