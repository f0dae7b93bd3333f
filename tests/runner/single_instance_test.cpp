#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <functional>

#include "runner/linux/single_instance.h"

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

TEST(SingleInstanceTest, AnUnsafeFolderStopsTheClaimBeforeAnythingIsWrittenInIt) {
    QTemporaryDir shared;
    ASSERT_TRUE(shared.isValid());
    const QString folder = shared.path() + "/brantholm-1";
    ASSERT_TRUE(QDir().mkdir(folder));
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0777), 0);

    runner::SingleInstance instance(folder, "key");
    EXPECT_EQ(instance.Claim(true), runner::SingleInstance::Outcome::kUnsafeFolder);
    EXPECT_TRUE(instance.failure().contains(folder + " is open to other users"))
        << instance.failure().toStdString();
    EXPECT_TRUE(instance.failure().contains("XDG_RUNTIME_DIR")) << "says the way out";
    EXPECT_TRUE(QDir(folder).isEmpty()) << "no lock or socket in a folder others can reach";

    // The session's own runtime folder is taken as it is.
    runner::SingleInstance session(folder, "key");
    EXPECT_EQ(session.Claim(false), runner::SingleInstance::Outcome::kPrimary);
}

}  // namespace
