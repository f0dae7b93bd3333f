#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <memory>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>
#include <functional>

#include "runner/linux/single_instance.h"
#include "support/wait.h"

namespace {

constexpr uid_t kNobody = 65534;

mode_t ModeOf(const QString& path) {
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? (info.st_mode & 07777) : 0;
}

// A shared temporary folder stands in for /tmp: the lock folder is made, or found, inside it.
TEST(SingleInstanceTest, TheLockFolderMustBeThisUsersPrivateFolder) {
    QTemporaryDir shared;
    ASSERT_TRUE(shared.isValid());
    const QString root = shared.path();
    QDir(root).mkdir("own");
    ASSERT_TRUE(QFile::setPermissions(root + "/own",
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));

    struct Case {
        const char* what;
        std::function<bool(const QString& path)> prepare;  // false: cannot be set up here
        const char* problem;                               // "" for a usable folder
    };
    const Case cases[] = {
        {"a missing folder is made private, whatever the umask",
         [](const QString&) {
             ::umask(0277);  // mkdir alone would give 0500
             return true;
         },
         ""},
        {"a private folder of this user's is used",
         [&](const QString& path) { return QDir(root).rename("own", QFileInfo(path).fileName()); },
         ""},
        {"a folder of another user's is refused",
         [](const QString& path) {
             return QDir().mkdir(path) && ::chmod(QFile::encodeName(path).constData(), 0700) == 0 &&
                    ::chown(QFile::encodeName(path).constData(), kNobody, kNobody) == 0;
         },
         "belongs to another user (uid 65534)"},
        {"a symbolic link to a private folder of this user's is refused",
         [&](const QString& path) {
             QDir(root).mkdir("target");
             ::chmod(QFile::encodeName(root + "/target").constData(), 0700);
             return QFile::link(root + "/target", path);
         },
         "is a symbolic link"},
        {"a dangling symbolic link is refused, and nothing is made where it points",
         [&](const QString& path) { return QFile::link(root + "/elsewhere", path); },
         "is a symbolic link"},
        {"a folder others may enter is refused",
         [](const QString& path) {
             return QDir().mkdir(path) && ::chmod(QFile::encodeName(path).constData(), 0755) == 0;
         },
         "is open to other users (mode 0755, not 0700)"},
        {"a file in its place is refused",
         [](const QString& path) {
             QFile file(path);
             return file.open(QIODevice::WriteOnly);
         },
         "is not a folder"},
    };
    const mode_t umaskBefore = ::umask(022);
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = root + QString("/brantholm-%1").arg(++n);
        if (!c.prepare(path)) {
            ::umask(022);
            if (::getuid() != 0) {
                continue;  // a folder of another owner needs root to be made
            }
            ADD_FAILURE() << "could not set the case up";
            continue;
        }
        const QString problem = runner::SingleInstance::PrivateFolderProblem(path);
        ::umask(022);
        if (*c.problem == '\0') {
            EXPECT_EQ(problem, QString()) << problem.toStdString();
            EXPECT_EQ(ModeOf(path), 0700u);
        } else {
            EXPECT_TRUE(problem.startsWith(path + " " + c.problem)) << problem.toStdString();
        }
    }
    ::umask(umaskBefore);
    EXPECT_FALSE(QFileInfo::exists(root + "/elsewhere"));
}

// Makes `path` a private folder of this user's, as a session's runtime folder is.
bool MakeRuntimeFolder(const QString& path) {
    return QDir().mkpath(path) && ::chmod(QFile::encodeName(path).constData(), 0700) == 0;
}

// The answer of a second start that claims in a thread of its own, while this thread's event
// loop lets the first copy answer.
runner::SingleInstance::Outcome ClaimInThread(const QString& dataFolder,
                                              const QString& runtimeFolder, QString* failure) {
    runner::SingleInstance::Outcome outcome{};
    std::unique_ptr<QThread> thread(QThread::create([&] {
        runner::SingleInstance second(dataFolder, {runtimeFolder, true}, "key");
        outcome = second.Claim();
        *failure = second.failure();
    }));
    thread->start();
    EXPECT_TRUE(testsupport::waitFor([&] { return thread->isFinished(); }, 15000));
    thread->wait();
    return outcome;
}

TEST(SingleInstanceTest, AnUnsafeRuntimeFolderStopsTheClaimBeforeAnythingIsWrittenInIt) {
    QTemporaryDir shared;
    ASSERT_TRUE(shared.isValid());
    const QString data = shared.path() + "/data/Brantholm";
    struct Case {
        const char* what;
        bool session;
        std::function<bool(const QString& path)> prepare;  // false: cannot be set up here
        const char* problem;
        const char* wayOut;
    };
    const Case cases[] = {
        {"the temporary folder's fallback open to everyone", false,
         [](const QString& path) {
             return QDir().mkdir(path) && ::chmod(QFile::encodeName(path).constData(), 0777) == 0;
         },
         "is open to other users (mode 0777, not 0700)", "XDG_RUNTIME_DIR"},
        {"the session's folder open to everyone, as much as the fallback", true,
         [](const QString& path) {
             return QDir().mkdir(path) && ::chmod(QFile::encodeName(path).constData(), 0777) == 0;
         },
         "is open to other users (mode 0777, not 0700)", "XDG_RUNTIME_DIR"},
        {"the session's folder of another user's", true,
         [](const QString& path) {
             return MakeRuntimeFolder(path) &&
                    ::chown(QFile::encodeName(path).constData(), kNobody, kNobody) == 0;
         },
         "belongs to another user (uid 65534)", "XDG_RUNTIME_DIR"},
        {"the session's folder a symbolic link to a private one", true,
         [&](const QString& path) {
             return MakeRuntimeFolder(shared.path() + "/real") &&
                    QFile::link(shared.path() + "/real", path);
         },
         "is a symbolic link", "XDG_RUNTIME_DIR"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString folder = shared.path() + QString("/run-%1").arg(++n);
        if (!c.prepare(folder)) {
            if (::getuid() != 0) {
                continue;  // a folder of another owner needs root to be made
            }
            ADD_FAILURE() << "could not set the case up";
            continue;
        }
        {
            runner::SingleInstance instance(data, {folder, c.session}, "key");
            EXPECT_EQ(instance.Claim(), runner::SingleInstance::Outcome::kUnsafeFolder);
            EXPECT_TRUE(instance.failure().contains(folder + " " + c.problem))
                << instance.failure().toStdString();
            EXPECT_TRUE(instance.failure().contains(c.wayOut)) << "says the way out";
            EXPECT_TRUE(QDir(folder).isEmpty()) << "no socket in a folder others can reach";

            // The refused copy gave the lock up: a start in a sound session runs.
            const QString sound = shared.path() + QString("/sound-%1").arg(n);
            ASSERT_TRUE(MakeRuntimeFolder(sound));
            runner::SingleInstance next(data, {sound, true}, "key");
            EXPECT_EQ(next.Claim(), runner::SingleInstance::Outcome::kPrimary);
        }
    }
}

// Two copies on one data folder whose sessions name different runtime folders (a terminal
// without the session's variables): the second finds the first through the lock in the data
// folder, hands over and ends.
TEST(SingleInstanceTest, ASecondCopyOnTheSameDataMeetsTheFirstWhateverItsRuntimeFolder) {
    QTemporaryDir shared;
    ASSERT_TRUE(shared.isValid());
    const QString data = shared.path() + "/data/Brantholm";
    const QString runA = shared.path() + "/run-a";
    const QString runB = shared.path() + "/run-b";
    ASSERT_TRUE(MakeRuntimeFolder(runA));
    ASSERT_TRUE(MakeRuntimeFolder(runB));

    auto first = std::make_unique<runner::SingleInstance>(
        data, runner::SingleInstance::RuntimeDir{runA, true}, "key");
    int shown = 0;
    first->setOnShowRequested([&] { ++shown; });
    ASSERT_EQ(first->Claim(), runner::SingleInstance::Outcome::kPrimary);
    EXPECT_EQ(ModeOf(shared.path() + "/data"), 0700u) << "the data folders are made private";
    EXPECT_EQ(ModeOf(data + "/instance.lock"), 0600u);

    QString failure;
    EXPECT_EQ(ClaimInThread(data, runB, &failure), runner::SingleInstance::Outcome::kOtherShown);
    EXPECT_TRUE(testsupport::waitFor([&] { return shown == 1; }));
    EXPECT_TRUE(QDir(runB).isEmpty()) << "the second copy listens nowhere";

    // Another data folder is another installation: it runs beside the first.
    runner::SingleInstance other(shared.path() + "/other/Brantholm", {runB, true}, "other");
    EXPECT_EQ(other.Claim(), runner::SingleInstance::Outcome::kPrimary);

    // Once the first copy has ended, however it ended, the next start runs.
    first.reset();
    runner::SingleInstance next(data, {runB, true}, "key");
    EXPECT_EQ(next.Claim(), runner::SingleInstance::Outcome::kPrimary);
}

// A copy that holds the lock and does not answer (stopped, hung), and a stranger answering at
// the place the lock file names: neither counts as a hand-over, so the second start refuses
// with a reason instead of ending as if the first had shown itself.
TEST(SingleInstanceTest, ALockHolderThatDoesNotAnswerAsTheCopyRefusesTheStart) {
    QTemporaryDir shared;
    ASSERT_TRUE(shared.isValid());
    const QString data = shared.path() + "/Brantholm";
    const QString run = shared.path() + "/run";
    ASSERT_TRUE(MakeRuntimeFolder(run));
    ASSERT_TRUE(QDir().mkpath(data));
    const QString lockPath = data + "/instance.lock";

    struct Case {
        const char* what;
        bool stranger;  // a process of another user's answers "ok" at the named socket
    };
    for (const Case& c : {Case{"a holder without a socket", false},
                          Case{"a stranger's socket answering as the copy would", true}}) {
        SCOPED_TRACE(c.what);
        if (c.stranger && ::getuid() != 0) {
            continue;  // a process of another user's needs root to be made
        }
        const int lock = ::open(QFile::encodeName(lockPath).constData(), O_RDWR | O_CREAT, 0600);
        ASSERT_GE(lock, 0);
        ASSERT_EQ(::flock(lock, LOCK_EX), 0);
        pid_t stranger = -1;
        if (c.stranger) {
            const QString open = shared.path() + "/open";
            ASSERT_TRUE(QDir().mkpath(open));
            // The stranger must reach its folder through the test's own.
            ASSERT_EQ(::chmod(QFile::encodeName(shared.path()).constData(), 0711), 0);
            ASSERT_EQ(::chmod(QFile::encodeName(open).constData(), 0777), 0);
            const QByteArray socketPath = QFile::encodeName(open + "/planted.sock");
            int ready[2];
            ASSERT_EQ(::pipe(ready), 0);
            stranger = ::fork();
            if (stranger == 0) {
                // The other user's process: it listens and answers every connection with "ok".
                if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) {
                    ::_exit(1);
                }
                const int server = ::socket(AF_UNIX, SOCK_STREAM, 0);
                sockaddr_un address{};
                address.sun_family = AF_UNIX;
                std::strncpy(address.sun_path, socketPath.constData(),
                             sizeof(address.sun_path) - 1);
                if (::bind(server, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
                    ::chmod(socketPath.constData(), 0777) != 0 || ::listen(server, 8) != 0) {
                    ::_exit(1);
                }
                [[maybe_unused]] ssize_t w = ::write(ready[1], "r", 1);
                for (;;) {
                    const int client = ::accept(server, nullptr, nullptr);
                    char command[8];
                    [[maybe_unused]] ssize_t r = ::read(client, command, sizeof(command));
                    [[maybe_unused]] ssize_t a = ::write(client, "ok\n", 3);
                    ::close(client);
                }
            }
            ::close(ready[1]);
            char byte = 0;
            ASSERT_EQ(::read(ready[0], &byte, 1), 1) << "the stranger listens";
            ::close(ready[0]);
            const QByteArray line = socketPath + '\n';
            ASSERT_EQ(::pwrite(lock, line.constData(), size_t(line.size()), 0), line.size());
        }

        QString failure;
        EXPECT_EQ(ClaimInThread(data, run, &failure),
                  runner::SingleInstance::Outcome::kOtherSilent);
        EXPECT_TRUE(failure.contains("another copy of the program is running on the same data"))
            << failure.toStdString();
        EXPECT_TRUE(QDir(run).isEmpty());

        if (stranger > 0) {
            ::kill(stranger, SIGKILL);
            ::waitpid(stranger, nullptr, 0);
        }
        ::close(lock);
        QFile::remove(lockPath);
    }
}

// The lock file's place holds something else: it is refused and left as it is.
TEST(SingleInstanceTest, SomethingElseAtTheLockFilesPlaceIsRefusedAndLeftAlone) {
    QTemporaryDir shared;
    ASSERT_TRUE(shared.isValid());
    const QString run = shared.path() + "/run";
    ASSERT_TRUE(MakeRuntimeFolder(run));
    const QString target = shared.path() + "/target";
    {
        QFile file(target);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("kept");
    }
    ASSERT_EQ(::chmod(QFile::encodeName(target).constData(), 0644), 0);

    struct Case {
        const char* what;
        std::function<bool(const QString& lock)> prepare;
        const char* problem;
    };
    const Case cases[] = {
        {"a symbolic link to a file",
         [&](const QString& lock) { return QFile::link(target, lock); }, "is a symbolic link"},
        {"a dangling symbolic link",
         [&](const QString& lock) { return QFile::link(shared.path() + "/nowhere", lock); },
         "is a symbolic link"},
        {"a folder", [](const QString& lock) { return QDir().mkpath(lock); }, "cannot be opened"},
        {"a named pipe",
         [](const QString& lock) {
             return ::mkfifo(QFile::encodeName(lock).constData(), 0600) == 0;
         },
         "is not a regular file"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString data = shared.path() + QString("/data-%1").arg(++n);
        ASSERT_TRUE(QDir().mkpath(data));
        ASSERT_TRUE(c.prepare(data + "/instance.lock"));
        runner::SingleInstance instance(data, {run, true}, "key");
        EXPECT_EQ(instance.Claim(), runner::SingleInstance::Outcome::kNoLock);
        EXPECT_TRUE(instance.failure().contains(data + "/instance.lock " + c.problem))
            << instance.failure().toStdString();
        EXPECT_TRUE(QDir(run).isEmpty());
    }
    EXPECT_EQ(ModeOf(target), 0644u) << "the link's target keeps its mode";
    EXPECT_FALSE(QFileInfo::exists(shared.path() + "/nowhere"));
    QFile file(target);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "kept");
}

// Without HOME and XDG_DATA_HOME there is no data folder, not one at the root of the file system.
TEST(SingleInstanceTest, TheDataFolderFollowsTheDataHomeAndIsNoneWithoutOne) {
    const QByteArray home = qgetenv("HOME");
    const QByteArray dataHome = qgetenv("XDG_DATA_HOME");
    const bool homeSet = qEnvironmentVariableIsSet("HOME");
    const bool dataHomeSet = qEnvironmentVariableIsSet("XDG_DATA_HOME");
    struct Case {
        const char* what;
        const char* home;      // nullptr: unset
        const char* dataHome;  // nullptr: unset
        const char* folder;
    };
    const Case cases[] = {
        {"XDG_DATA_HOME first", "/home/u", "/data", "/data/Brantholm"},
        {"else under HOME", "/home/u", nullptr, "/home/u/.local/share/Brantholm"},
        {"neither: none", nullptr, nullptr, ""},
        {"both empty: none", "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.home ? qputenv("HOME", c.home) : qunsetenv("HOME");
        c.dataHome ? qputenv("XDG_DATA_HOME", c.dataHome) : qunsetenv("XDG_DATA_HOME");
        EXPECT_EQ(runner::SingleInstance::DefaultDataFolder().toStdString(), c.folder);
    }
    homeSet ? qputenv("HOME", home) : qunsetenv("HOME");
    dataHomeSet ? qputenv("XDG_DATA_HOME", dataHome) : qunsetenv("XDG_DATA_HOME");

    // Without a data folder nothing is locked or made: the module refuses to start then.
    QTemporaryDir shared;
    ASSERT_TRUE(shared.isValid());
    runner::SingleInstance instance(QString(), {shared.path() + "/run", false}, "key");
    EXPECT_EQ(instance.Claim(), runner::SingleInstance::Outcome::kPrimary);
    EXPECT_FALSE(QFileInfo::exists(shared.path() + "/run"));
}

}  // namespace
