/*
 * Tests the per-process private temp folder: its place, name and permissions, its removal on a
 * normal exit, and the sweep that deletes folders left behind by dead runs. The test binary also
 * serves as its own child process. When started with the role variable set, a static initializer
 * makes the folder, prints its path, and then either exits or kills itself before any test runs.
 * Small helpers write, read and backdate files, so the sweep's age, liveness and link rules can be
 * checked on a scratch tree.
 */
#include "temp_files.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

using namespace veltrano;

namespace {

// Folder names are PREFIX, then the owning process id, a dash and a suffix.
const QString PREFIX = QString::fromLatin1(temp_files::PRIVATE_DIR_PREFIX);

// The id of a process that has ended; ids are not reused that soon.
qint64 started_and_ended_pid()
{
    QProcess process;
    // Needs a program named true on the PATH. If the start fails, the pid is 0, which the caller
    // rejects.
    process.start(QStringLiteral("true"), {});
    EXPECT_TRUE(process.waitForStarted());
    const qint64 pid = process.processId();
    EXPECT_TRUE(process.waitForFinished());
    return pid;
}

void write(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    // An ASSERT inside a void helper only returns from the helper, so the calling test carries on.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

QByteArray read(const QString& path)
{
    QFile file(path);
    // A file that cannot be opened reads as empty bytes.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void set_age(const QString& path, std::chrono::hours age)
{
    // Sets the modification time to the file clock's current time minus age.
    // std::filesystem::last_write_time follows links.
    std::filesystem::last_write_time(QFile::encodeName(path).toStdString(),
                                     std::filesystem::file_time_type::clock::now() - age);
}

// Started again as a child by the test below, the program makes its private
// folder, prints where, and ends the way it is told.
constexpr const char* CHILD_ROLE_VARIABLE = "VELTRANO_TEMP_FILES_CHILD";
// Runs during static initialization, before main and before gtest, so a child process never
// reaches the tests. It is marked maybe_unused because the value is never read.
[[maybe_unused]] const bool CHILD_RAN = [] {
    const QByteArray role = qgetenv(CHILD_ROLE_VARIABLE);
    if (role.isEmpty())
        return false;
    // No newline is printed, because the parent takes the whole output as the path.
    std::fputs(QFile::encodeName(temp_files::private_dir()).constData(), stdout);
    std::fflush(stdout);
    // SIGKILL ends the process without running exit handlers, so the folder cannot be cleaned up.
    // std::exit(0) does run them.
    if (role == "kill")
        std::raise(SIGKILL);
    std::exit(0);
}();

}  // namespace

TEST(TempFiles, PrivateDirIsTheUsersAloneAndNamedForTheProcess)
{
    // A second call must return the same path rather than create another folder.
    const QString dir = temp_files::private_dir();
    EXPECT_EQ(temp_files::private_dir(), dir);
    const QFileInfo info(dir);
    EXPECT_TRUE(info.isDir());
    EXPECT_FALSE(info.isSymLink());
    // The folder must sit directly in the system temp folder, compared after both paths are made
    // absolute.
    EXPECT_EQ(info.absolutePath(), QFileInfo(QDir::tempPath()).absoluteFilePath());
    EXPECT_TRUE(info.fileName().startsWith(PREFIX + QString::number(QCoreApplication::applicationPid()) + u'-'))
        << info.fileName().toStdString();
    // No group or other permission bit may be set, leaving only the owner's bits.
    const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
                                            QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    EXPECT_EQ(info.permissions() & others, QFileDevice::Permissions());
}

// The folder goes with the process on a normal exit and stays after a kill,
// until the next start removes it.
TEST(TempFiles, FolderGoesAtExitAndAKilledRunsFolderAtTheNextStart)
{
    struct Case {
        const char* role;
        QProcess::ExitStatus status;
        bool left;
    };
    // A normal exit removes the folder. A kill leaves it behind, and the sweep then has to remove
    // that leftover.
    const Case cases[] = {{"exit", QProcess::NormalExit, false}, {"kill", QProcess::CrashExit, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.role);
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(CHILD_ROLE_VARIABLE), QString::fromLatin1(c.role));
        child.setProcessEnvironment(environment);
        // Starts this same test binary again through /proc/self/exe, which exists on Linux. The
        // environment variable picks the child's role.
        child.start(QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath(), {});
        ASSERT_TRUE(child.waitForStarted());
        const qint64 pid = child.processId();
        ASSERT_TRUE(child.waitForFinished(30000));
        EXPECT_EQ(child.exitStatus(), c.status);
        const QString left = QFile::decodeName(child.readAllStandardOutput());
        // The printed path must carry the child's pid as the parent saw it.
        ASSERT_TRUE(QFileInfo(left).fileName().startsWith(PREFIX + QString::number(pid) + u'-')) << left.toStdString();
        EXPECT_EQ(QFileInfo::exists(left), c.left);
        if (!c.left)
            continue;
        // A file inside makes the folder non-empty, so the sweep has to delete its contents.
        write(QDir(left).filePath(QStringLiteral("temp_spectrum_1_1.png")), "png");
        // The folder is one hour old, and the start time passed below is now, so it predates this
        // start and counts as stale.
        set_age(left, std::chrono::hours(1));
        temp_files::detail::remove_stale_dirs(QDir::tempPath(), PREFIX, QDateTime::currentDateTimeUtc());
        EXPECT_FALSE(QFileInfo::exists(left));
    }
}

TEST(TempFiles, StaleCleanupRemovesOnlyOurOwnDeadFolders)
{
    QTemporaryDir parent;
    QTemporaryDir outside;
    ASSERT_TRUE(parent.isValid());
    ASSERT_TRUE(outside.isValid());
    const QString victim = outside.filePath(QStringLiteral("victim.txt"));
    write(victim, "keep me");
    // dead is the pid of a finished process. own is this test's pid, which must never be swept.
    const QString dead = QString::number(started_and_ended_pid());
    const QString own = QString::number(QCoreApplication::applicationPid());
    ASSERT_NE(dead, QStringLiteral("0"));

    enum class Kind { Folder, File, LinkToFolder };
    struct Case {
        const char* name;
        QString entry;
        Kind kind;
        bool old;
        bool removed;
    };
    // Only the first entry meets every rule: a real folder, named PREFIX plus a dead pid, last
    // changed before the start time. Pid 1 is the system's init process, which is running.
    const Case cases[] = {
        {"a dead run's old folder", PREFIX + dead + QStringLiteral("-aaaaaa"), Kind::Folder, true, true},
        {"a dead run's folder changed after this start", PREFIX + dead + QStringLiteral("-bbbbbb"), Kind::Folder, false,
         false},
        {"this process's folder", PREFIX + own + QStringLiteral("-cccccc"), Kind::Folder, true, false},
        {"a running process's folder", PREFIX + QStringLiteral("1-dddddd"), Kind::Folder, true, false},
        {"a link named like a dead run's folder", PREFIX + dead + QStringLiteral("-eeeeee"), Kind::LinkToFolder, true,
         false},
        {"a file named like a dead run's folder", PREFIX + dead + QStringLiteral("-ffffff"), Kind::File, true, false},
        {"no process id", PREFIX + QStringLiteral("x-gggggg"), Kind::Folder, true, false},
        {"another program's folder", QStringLiteral("other-") + dead + QStringLiteral("-hhhhhh"), Kind::Folder, true,
         false},
    };
    const QDir root(parent.path());
    for (const Case& c : cases) {
        const QString path = root.filePath(c.entry);
        switch (c.kind) {
        case Kind::Folder:
            // Each folder holds a nested file and a link to the outside victim. Removal must
            // therefore recurse while deleting the link itself, not its target.
            ASSERT_TRUE(root.mkpath(c.entry + QStringLiteral("/inner")));
            write(path + QStringLiteral("/inner/figure.png"), "png");
            // A link inside goes as a link; what it points to stays.
            ASSERT_TRUE(QFile::link(victim, path + QStringLiteral("/inner/link")));
            break;
        case Kind::File: write(path, "not ours"); break;
        case Kind::LinkToFolder: ASSERT_TRUE(QFile::link(outside.path(), path)); break;
        }
        // Links are not backdated, because set_age would follow the link and change the outside
        // folder's time.
        if (c.old && c.kind != Kind::LinkToFolder)
            set_age(path, std::chrono::hours(2));
    }
    // The start is placed one hour ago, so the two-hour-old entries predate it and the fresh one
    // does not.
    const QDateTime started = QDateTime::currentDateTimeUtc().addSecs(-3600);

    temp_files::detail::remove_stale_dirs(parent.path(), PREFIX, started);

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QFileInfo info(root.filePath(c.entry));
        // Removed means the entry is gone and no dangling link is left behind.
        EXPECT_EQ(!info.exists() && !info.isSymLink(), c.removed);
    }
    // The victim outside must survive the removal of the links that pointed to it.
    EXPECT_EQ(read(victim), QByteArray("keep me"));
    EXPECT_TRUE(QFileInfo::exists(outside.filePath(QStringLiteral("victim.txt"))));
}
