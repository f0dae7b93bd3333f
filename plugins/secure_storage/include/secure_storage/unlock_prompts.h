// When an operation on a locked keyring may ask the user to unlock it.
//
// A keyring asks with a prompt of its own each time an operation needs a locked value, and a
// dismissed prompt looks to the operation like a value that is not there. The program reads its
// keys often (every return to its window checks the PIN, every copy reads the device key), so
// without a rule a dismissed prompt comes back at once, again and again. The rule:
// - An operation that finds the keyring open runs as it is.
// - One that finds it locked runs (and so asks) only while asking is allowed; otherwise it
//   answers kLocked at once, and nothing is asked.
// - While one prompt is open, the other operations that need the keyring wait for its end, and
//   then look again: they never open a second prompt beside it.
// - A prompt that ends with the keyring still locked was dismissed: its operation answers
//   kLocked (never kNotFound), and asking is not allowed again until the user acts on the
//   program (a key or a button pressed, a touch), so one action of the user asks at most once.
// - Asking is allowed at first (the start of the program is the user's own action).
#pragma once

#include <functional>
#include <memory>

#include "engine/export.h"
#include "secure_storage/secure_storage_backend.h"

namespace secure_storage {

class BRANTHOLM_EXPORT UnlockPrompts {
public:
    // Calls its callback with true when the operation would have to unlock the keyring first.
    // It must ask the user nothing; a keyring that cannot tell counts as open.
    using LockQuery = std::function<void(std::function<void(bool locked)>)>;
    // The operation itself; on a locked keyring it asks the user to unlock it.
    using Job = std::function<void(StoreCallback)>;

    // What a refused or dismissed operation answers.
    static constexpr const char* kLockedMessage =
        "The keyring that keeps the program's keys is locked and was not unlocked";

    UnlockPrompts();
    ~UnlockPrompts();
    UnlockPrompts(const UnlockPrompts&) = delete;
    UnlockPrompts& operator=(const UnlockPrompts&) = delete;

    // Runs `job` by the rule above and answers `done` exactly once. The callbacks may outlive
    // this object.
    void Run(LockQuery isLocked, Job job, StoreCallback done);

    // Whether an operation that finds the keyring locked would ask now.
    bool mayAsk() const;

    struct State;

private:
    std::shared_ptr<State> state_;
};

}  // namespace secure_storage
