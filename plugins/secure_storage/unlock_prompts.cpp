#include "secure_storage/unlock_prompts.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <utility>
#include <vector>

namespace secure_storage {

namespace {

// What counts as the user acting on the program: a key or a button pressed, a touch. Focus,
// activation and pointer moves do not (the window gets the focus back when a prompt closes).
bool IsUserAction(QEvent::Type type) {
    switch (type) {
        case QEvent::KeyPress:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::TouchBegin:
        case QEvent::TabletPress:
            return true;
        default:
            return false;
    }
}

}  // namespace

// Shared by the operations under way, which may outlive the UnlockPrompts that started them.
struct UnlockPrompts::State : QObject {
    bool asking = false;   // a job that may prompt is running
    bool refused = false;  // the last prompt was dismissed, and the user has not acted since
    std::vector<std::function<void()>> waiting;

    ~State() override {
        if (QCoreApplication* app = QCoreApplication::instance(); app && refused) {
            app->removeEventFilter(this);
        }
    }

    void refuse() {
        if (refused) {
            return;
        }
        refused = true;
        if (QCoreApplication* app = QCoreApplication::instance()) {
            app->installEventFilter(this);
        }
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (refused && IsUserAction(event->type())) {
            refused = false;
            QCoreApplication::instance()->removeEventFilter(this);
        }
        return QObject::eventFilter(watched, event);
    }

    // The prompt is over: the operations that waited for it look again.
    void finishAsking() {
        asking = false;
        std::vector<std::function<void()>> next = std::move(waiting);
        waiting.clear();
        for (auto& retry : next) {
            retry();
        }
    }

    static void Run(const std::shared_ptr<State>& state, LockQuery isLocked, Job job,
                    StoreCallback done) {
        LockQuery query = isLocked;
        query([state, isLocked = std::move(isLocked), job = std::move(job),
               done = std::move(done)](bool locked) mutable {
            if (!locked) {
                job(std::move(done));
                return;
            }
            if (state->asking) {
                state->waiting.push_back([state, isLocked = std::move(isLocked),
                                          job = std::move(job), done = std::move(done)]() mutable {
                    Run(state, std::move(isLocked), std::move(job), std::move(done));
                });
                return;
            }
            if (state->refused) {
                done(StoreResult::Locked(kLockedMessage));
                return;
            }
            state->asking = true;
            job([state, isLocked = std::move(isLocked),
                 done = std::move(done)](StoreResult result) mutable {
                if (result.status == StoreResult::Status::kOk ||
                    result.status == StoreResult::Status::kUnavailable) {
                    done(std::move(result));
                    state->finishAsking();
                    return;
                }
                // "Not found" or a failure from a keyring that is still locked: the prompt was
                // dismissed, and what the job says is not what is stored.
                isLocked([state, done = std::move(done),
                          result = std::move(result)](bool stillLocked) mutable {
                    if (stillLocked) {
                        state->refuse();
                        done(StoreResult::Locked(kLockedMessage));
                    } else {
                        done(std::move(result));
                    }
                    state->finishAsking();
                });
            });
        });
    }
};

UnlockPrompts::UnlockPrompts() : state_(std::make_shared<State>()) {}

UnlockPrompts::~UnlockPrompts() = default;

void UnlockPrompts::Run(LockQuery isLocked, Job job, StoreCallback done) {
    State::Run(state_, std::move(isLocked), std::move(job), std::move(done));
}

bool UnlockPrompts::mayAsk() const {
    return !state_->refused;
}

}  // namespace secure_storage
