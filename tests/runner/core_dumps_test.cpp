#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QTemporaryDir>
#include <csignal>

#include "runner/linux/core_dumps.h"

namespace {

// A process that allows itself every core it may have, turns them off as the program does at
// its start, and then dies of a fault's signal in a folder of its own: it leaves no core there
// (nor anywhere: the kernel reports whether it dumped), and still dies of the signal.
TEST(CoreDumpsTest, AFatalSignalAfterTheStartLeavesNoCore) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QByteArray path = QFile::encodeName(folder.path());
    int report[2];
    ASSERT_EQ(::pipe(report), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        // Only calls that are safe after a fork of a process with threads.
        struct rlimit all {};
        ::getrlimit(RLIMIT_CORE, &all);
        all.rlim_cur = all.rlim_max;
        ::setrlimit(RLIMIT_CORE, &all);
        if (::chdir(path.constData()) != 0) {
            ::_exit(2);
        }
        const bool kept = runner::KeepSecretsOutOfCoreDumps();
        struct rlimit now {};
        ::getrlimit(RLIMIT_CORE, &now);
        const char state[3] = {kept ? 'k' : '-', now.rlim_cur == 0 ? '0' : '-',
                               ::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0) == 0 ? 'n' : '-'};
        [[maybe_unused]] ssize_t n = ::write(report[1], state, sizeof(state));
        ::signal(SIGSEGV, SIG_DFL);
        ::raise(SIGSEGV);
        ::_exit(3);
    }
    ASSERT_GT(child, 0);
    ::close(report[1]);
    char state[4] = {};
    EXPECT_EQ(::read(report[0], state, 3), 3);
    ::close(report[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);

    EXPECT_STREQ(state, "k0n") << "kept, RLIMIT_CORE 0, not dumpable";
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGSEGV);
    EXPECT_FALSE(WCOREDUMP(status)) << "the kernel wrote a core";
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
              QStringList{});
}

}  // namespace
