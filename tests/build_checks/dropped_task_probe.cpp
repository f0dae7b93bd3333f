// Must not compile: a task made and dropped (the build check expects the compiler to refuse the
// planted line below, and only it).
#include <QCoro/QCoroTask>

#include "utils/detached_task.h"

namespace {

QCoro::Task<int> Answer() {
    co_return 42;
}

}  // namespace

void DroppedTaskProbe() {
    app::startDetached(Answer(), QStringLiteral("accepted: started through the helper"));
    auto kept = Answer();
    (void)kept;
    Answer();  // planted: dropped
}
