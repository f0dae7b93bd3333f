/*
 * Carries byte messages between the two endpoints of a hub by wrapping each one in a task for the
 * poster. Send copies the bytes and looks up the other side's handler only when the task runs; the
 * answer then makes its own trip through the poster. Both endpoints own one shared state, while
 * the tasks hold it weakly, so a pending task cannot keep a destroyed hub's state alive. Nothing
 * here locks, so sends, handler changes and delivery must stay on one thread.
 */
#include "engine/binary_messenger.h"

#include <utility>

namespace engine {

// Handlers live in shared state so that a message already posted finds the handler that is in
// place when it is delivered, and a hub destroyed meanwhile drops the message instead of
// touching freed memory.
struct MessageHub::Shared {
    TaskPoster poster;
    // Indexed by the receiving side, 0 for platform and 1 for module: a send from side 0 looks in
    // handlers[1 - 0], where the module's endpoint registered.
    std::map<std::string, BinaryMessageHandler> handlers[2];
    bool alive = true;
};

class MessageHub::Endpoint : public BinaryMessenger {
public:
    Endpoint(std::shared_ptr<Shared> shared, int side) : shared_(std::move(shared)), side_(side) {}

    void Send(const std::string& channel, const uint8_t* data, size_t size,
              BinaryReply reply) const override {
        // The caller's buffer need only last until Send returns, because delivery reads this copy.
        std::vector<uint8_t> message(data, data + size);
        std::weak_ptr<Shared> weak = shared_;
        const int target = 1 - side_;
        shared_->poster([weak, target, channel, message = std::move(message),
                         reply = std::move(reply)]() mutable {
            auto shared = weak.lock();
            // A message dropped here gets no reply at all, not even an empty one.
            if (!shared || !shared->alive) {
                return;
            }
            auto it = shared->handlers[target].find(channel);
            if (it == shared->handlers[target].end() || !it->second) {
                if (reply) {
                    // Called directly, since this task already runs apart from the sender's call.
                    reply(nullptr, 0);
                }
                return;
            }
            // The answer travels back through the event loop as well.
            BinaryReply deliverReply;
            if (reply) {
                deliverReply = [weak, reply = std::move(reply)](const uint8_t* d, size_t n) {
                    auto s = weak.lock();
                    if (!s || !s->alive) {
                        return;
                    }
                    std::vector<uint8_t> bytes(d, d + n);
                    s->poster([weak, reply, bytes = std::move(bytes)]() {
                        auto s2 = weak.lock();
                        if (!s2 || !s2->alive) {
                            return;
                        }
                        reply(bytes.data(), bytes.size());
                    });
                };
            } else {
                deliverReply = [](const uint8_t*, size_t) {};
            }
            // Copy: the handler may replace itself while it runs.
            BinaryMessageHandler handler = it->second;
            handler(message.data(), message.size(), std::move(deliverReply));
        });
    }

    void SetMessageHandler(const std::string& channel, BinaryMessageHandler handler) override {
        if (handler) {
            shared_->handlers[side_][channel] = std::move(handler);
        } else {
            shared_->handlers[side_].erase(channel);
        }
    }

private:
    std::shared_ptr<Shared> shared_;
    int side_;
};

MessageHub::MessageHub(TaskPoster poster) : shared_(std::make_shared<Shared>()) {
    shared_->poster = std::move(poster);
    platform_ = std::make_unique<Endpoint>(shared_, 0);
    module_ = std::make_unique<Endpoint>(shared_, 1);
}

MessageHub::~MessageHub() {
    // Cleared before the handlers go: destroying one may release captured objects that still try
    // to answer, and at that point the weak pointer can still be locked, so only this flag stops
    // the reply.
    shared_->alive = false;
    shared_->handlers[0].clear();
    shared_->handlers[1].clear();
}

BinaryMessenger& MessageHub::platform() {
    return *platform_;
}
BinaryMessenger& MessageHub::module() {
    return *module_;
}

}  // namespace engine
