/*
 * Wraps a table of plain functions, the loaded camera module's or a test's, in an owning C++
 * object. openFirstCamera picks the table, opens a feed and routes the module's callbacks to the
 * caller's Events; the other methods forward the opaque feed pointer.
 */
#include "widgets/camera_feed.h"

#include "services/program_module.h"
#include "widgets/camera_module.h"

namespace app {

namespace {

const CameraModule*& TestModule() {
    static const CameraModule* module = nullptr;
    return module;
}

// The camera module beside the program, loaded once; null when it is missing, does not load,
// or is of another version.
const CameraModule* LoadedModule() {
    // A failed load is remembered too: the null stays for the life of the process and is not
    // retried.
    static const CameraModule* const module = []() -> const CameraModule* {
        const QString path = programModulePath(kCameraModuleFile);
        if (path.isEmpty()) {
            return nullptr;  // not started by the engine: no program folder to look in
        }
        return loadProgramModule<CameraModule>(path, kCameraModuleSymbol,
                                               QStringLiteral("[CameraFeed] no camera module: "));
    }();
    return module;
}

}  // namespace

// Affects feeds opened afterwards; one already open keeps the table it was created with.
void CameraFeed::setModuleForTesting(const CameraModule* module) {
    TestModule() = module;
}

std::unique_ptr<CameraFeed> CameraFeed::openFirstCamera(QWidget* parent,
                                                        std::chrono::milliseconds frameInterval,
                                                        Events events) {
    const CameraModule* module = TestModule() ? TestModule() : LoadedModule();
    if (!module) {
        return nullptr;
    }
    // Events sits on the heap so that the address given as context stays valid for as long as the
    // feed object lives.
    std::unique_ptr<CameraFeed> feed(
        new CameraFeed(module, std::make_unique<Events>(std::move(events))));
    CameraModuleEvents calls;
    calls.context = feed->events_.get();
    // Without captures the lambda converts to a plain function pointer, so the Events must come
    // back through context.
    calls.frame = [](void* context, const QImage& picture) {
        if (const auto& frame = static_cast<Events*>(context)->frame) {
            frame(picture);
        }
    };
    calls.failed = [](void* context, const QString& reason) {
        if (const auto& failed = static_cast<Events*>(context)->failed) {
            failed(reason);
        }
    };
    feed->feed_ = module->open(parent, static_cast<int>(frameInterval.count()), calls);
    // The destructor skips close here, since feed_ is null.
    if (!feed->feed_) {
        return nullptr;
    }
    return feed;
}

CameraFeed::CameraFeed(const CameraModule* module, std::unique_ptr<Events> events)
    : module_(module), events_(std::move(events)) {}

// Closing happens before events_ is destroyed, so a callback made during close still finds its
// context.
CameraFeed::~CameraFeed() {
    if (feed_) {
        module_->close(feed_);
    }
}

QWidget* CameraFeed::view() const {
    return module_->view(feed_);
}

void CameraFeed::start() {
    module_->start(feed_);
}

void CameraFeed::stop() {
    module_->stop(feed_);
}

}  // namespace app
