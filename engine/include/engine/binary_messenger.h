// Named byte channels between the program's native side and the module.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace engine {

// Called once with the reply bytes; an empty reply means nobody answered the message.
using BinaryReply = std::function<void(const uint8_t* data, size_t size)>;
using BinaryMessageHandler =
    std::function<void(const uint8_t* data, size_t size, BinaryReply reply)>;

class BinaryMessenger {
public:
    virtual ~BinaryMessenger() = default;
    // Sends a message to the handler of `channel` on the other side. `reply` may be empty when
    // no answer is wanted.
    virtual void Send(const std::string& channel, const uint8_t* data, size_t size,
                      BinaryReply reply = nullptr) const = 0;
    // Installs (or, with an empty handler, removes) this side's handler for `channel`.
    virtual void SetMessageHandler(const std::string& channel, BinaryMessageHandler handler) = 0;
};

// Runs a task later on the UI thread; both sides of a hub deliver through it so that a handler
// never runs inside the caller's own call stack.
using TaskPoster = std::function<void(std::function<void()>)>;

// Two connected messengers: what one side sends reaches the handlers of the other.
// A message to a channel without a handler is answered with an empty reply.
class MessageHub {
public:
    explicit MessageHub(TaskPoster poster);
    ~MessageHub();
    MessageHub(const MessageHub&) = delete;
    MessageHub& operator=(const MessageHub&) = delete;

    BinaryMessenger& platform();  // the program's native side and its plugins
    BinaryMessenger& module();    // the application module

private:
    class Endpoint;
    struct Shared;
    std::shared_ptr<Shared> shared_;
    std::unique_ptr<Endpoint> platform_;
    std::unique_ptr<Endpoint> module_;
};

}  // namespace engine
