#include "platform/linux/linux_notifications.h"

#include "env_override.h"
#include "system_integration.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>
#include <vector>

using namespace veltrano;

namespace {

// Each test leaves the platform's backend in place for the next.
class Notifications : public ::testing::Test {
protected:
    void TearDown() override { set_system_notifications(nullptr); }
};

// A fake installation: an executable in a folder with a blank in its name,
// and the user's applications folder.
class DesktopEntry : public Notifications {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root.isValid());
        program_dir = root.filePath("Veltrano 1.0");
        applications_dir = root.filePath("applications");
        ASSERT_TRUE(QDir().mkpath(program_dir));
        ASSERT_TRUE(QDir().mkpath(applications_dir));
        executable = program_dir + "/veltrano";
        write(executable, "");
        entry_path = applications_dir + "/Veltrano.desktop";
    }

    LinuxNotifications::Options options()
    {
        LinuxNotifications::Options result;
        result.applications_dir = applications_dir;
        result.executable_path = executable;
        result.send = [this](const DesktopNotification& notification) {
            sent.push_back(notification);
            entry_existed_when_sent.push_back(QFileInfo::exists(entry_path));
        };
        return result;
    }

    static void write(const QString& path, const QByteArray& bytes)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    static QString read(const QString& path)
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return QString();
        return QString::fromUtf8(file.readAll());
    }

    QString expected_entry(const QString& icon) const
    {
        return "[Desktop Entry]\n"
               "Type=Application\n"
               "Name=Veltrano\n"
               "Exec=\"" +
               executable +
               "\"\n"
               "Path=" +
               program_dir +
               "\n"
               "Icon=" +
               icon +
               "\n"
               "Terminal=false\n"
               "Categories=Science;Education;\n"
               "StartupWMClass=veltrano\n"
               "X-Veltrano-AppId=Veltrano.App\n";
    }

    QTemporaryDir root;
    QString program_dir;
    QString applications_dir;
    QString executable;
    QString entry_path;
    std::vector<DesktopNotification> sent;
    std::vector<bool> entry_existed_when_sent;
};

}  // namespace

TEST_F(DesktopEntry, NewEntryStartsTheProgramWithItsIcon)
{
    ASSERT_TRUE(QDir().mkpath(program_dir + "/assets"));
    write(program_dir + "/assets/app.ico", "ico");
    LinuxNotifications backend(options());
    backend.ensure_app_shortcut("Veltrano.lnk");
    EXPECT_EQ(read(entry_path), expected_entry(program_dir + "/assets/app.ico"));
}

TEST_F(DesktopEntry, IconFallsBackToTheExecutable)
{
    LinuxNotifications backend(options());
    backend.ensure_app_shortcut("Veltrano.lnk");
    EXPECT_EQ(read(entry_path), expected_entry(executable));
}

TEST_F(DesktopEntry, NoApplicationsFolderNoEntry)
{
    ASSERT_TRUE(QDir(applications_dir).removeRecursively());
    LinuxNotifications backend(options());
    backend.ensure_app_shortcut("Veltrano.lnk");
    backend.show_windows_toast("T", "M");
    EXPECT_FALSE(QFileInfo::exists(applications_dir));
    // The notification goes out all the same.
    EXPECT_EQ(sent.size(), 1u);
}

TEST_F(DesktopEntry, InstalledEntryIsNotHiddenByOneOfOurOwn)
{
    const QString installed = root.filePath("usr/share/applications");
    ASSERT_TRUE(QDir().mkpath(installed));
    LinuxNotifications::Options with_package = options();
    with_package.installed_applications_dirs = {root.filePath("usr/local/share/applications"), installed};
    LinuxNotifications before(with_package);
    before.ensure_app_shortcut("Veltrano.lnk");
    EXPECT_TRUE(QFileInfo::exists(entry_path));  // no package entry yet
    ASSERT_TRUE(QFile::remove(entry_path));

    write(installed + "/Veltrano.desktop", "[Desktop Entry]\nName=Veltrano\n");
    LinuxNotifications after(with_package);
    after.ensure_app_shortcut("Veltrano.lnk");
    after.show_windows_toast("T", "M");
    EXPECT_FALSE(QFileInfo::exists(entry_path));
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].hints.value("desktop-entry").toString(), "Veltrano");
}

TEST(InstalledApplicationsDirs, FollowXdgDataDirs)
{
    {
        EnvOverride dirs("XDG_DATA_DIRS", QByteArray("/opt/a:relative:/usr/share"));
        EXPECT_EQ(detail::installed_applications_dirs(),
                  (QStringList{"/opt/a/applications", "/usr/share/applications"}));
    }
    EnvOverride dirs("XDG_DATA_DIRS", std::nullopt);
    EXPECT_EQ(detail::installed_applications_dirs(),
              (QStringList{"/usr/local/share/applications", "/usr/share/applications"}));
}

TEST_F(DesktopEntry, ExistingEntryKeepsTargetAndIconAndGetsTheIdAgain)
{
    const QByteArray existing = "[Desktop Entry]\n"
                                "Type=Application\n"
                                "Name=Veltrano\n"
                                "Exec=/opt/old/veltrano\n"
                                "Icon=/opt/old/icon.png\n"
                                "X-Veltrano-AppId=Something.Else\n"
                                "\n"
                                "[Desktop Action New]\n"
                                "Exec=/opt/old/veltrano --new\n";
    write(entry_path, existing);
    LinuxNotifications backend(options());
    backend.ensure_app_shortcut("Veltrano.lnk");
    EXPECT_EQ(read(entry_path), "[Desktop Entry]\n"
                                "Type=Application\n"
                                "Name=Veltrano\n"
                                "Exec=/opt/old/veltrano\n"
                                "Icon=/opt/old/icon.png\n"
                                "X-Veltrano-AppId=Veltrano.App\n"
                                "\n"
                                "[Desktop Action New]\n"
                                "Exec=/opt/old/veltrano --new\n");
}

TEST(WithAppId, SetsTheKeyOnceInTheEntryGroup)
{
    const std::pair<QString, QString> cases[] = {
        {"[Desktop Entry]\nExec=a\n", "[Desktop Entry]\nExec=a\nX-Veltrano-AppId=Veltrano.App\n"},
        {"[Desktop Entry]\nExec=a", "[Desktop Entry]\nExec=a\nX-Veltrano-AppId=Veltrano.App"},
        {"[Desktop Entry]\nX-Veltrano-AppId = Old\nExec=a\nX-Veltrano-AppId=Old2\n",
         "[Desktop Entry]\nExec=a\nX-Veltrano-AppId=Veltrano.App\n"},
        {"[Desktop Entry]\r\nExec=a\r\n", "[Desktop Entry]\r\nExec=a\r\nX-Veltrano-AppId=Veltrano.App\r\n"},
        {"# made by hand\n[Other]\nX-Veltrano-AppId=x\n[Desktop Entry]\nExec=a\n\n[Desktop Action A]\nName=A\n",
         "# made by hand\n[Other]\nX-Veltrano-AppId=x\n[Desktop Entry]\nExec=a\nX-Veltrano-AppId=Veltrano.App\n\n"
         "[Desktop Action A]\nName=A\n"},
        {"X-Veltrano-AppId-Extra=1\n[Desktop Entry]\nX-Veltrano-AppIdentity=1\n",
         "X-Veltrano-AppId-Extra=1\n[Desktop Entry]\nX-Veltrano-AppIdentity=1\nX-Veltrano-AppId=Veltrano.App\n"},
        {"not an entry\n", ""},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(detail::with_app_id(text), expected) << text.toStdString();
}

TEST_F(DesktopEntry, UnwritableEntryIsSwallowed)
{
    // A folder where the entry should be: it can be neither read nor replaced.
    ASSERT_TRUE(QDir().mkpath(entry_path));
    set_system_notifications(std::make_unique<LinuxNotifications>(options()));
    EXPECT_NO_THROW(ensure_app_shortcut());
    EXPECT_NO_THROW(show_windows_toast("T", "M"));
    EXPECT_TRUE(QFileInfo(entry_path).isDir());
    EXPECT_EQ(sent.size(), 1u);
}

TEST_F(DesktopEntry, ShortcutNameGivesTheEntryName)
{
    LinuxNotifications backend(options());
    backend.ensure_app_shortcut("Лаборатория.LNK");
    EXPECT_TRUE(QFileInfo::exists(applications_dir + "/Лаборатория.desktop"));
    EXPECT_EQ(detail::desktop_entry_file_name("Veltrano.lnk"), "Veltrano.desktop");
    EXPECT_EQ(detail::desktop_entry_file_name("Veltrano.desktop"), "Veltrano.desktop");
    EXPECT_EQ(detail::desktop_entry_file_name("Veltrano"), "Veltrano.desktop");
}

TEST(QuoteExecArgument, QuotesAndEscapesForTheEntryFile)
{
    const std::pair<QString, QString> cases[] = {
        {"/opt/veltrano/veltrano", "\"/opt/veltrano/veltrano\""},
        {"/home/u/Мои программы/veltrano", "\"/home/u/Мои программы/veltrano\""},
        // Exec escaping first (\" \` \$ \\), then the string escaping doubles each backslash.
        {"/a \"b\"/c", "\"/a \\\\\"b\\\\\"/c\""},
        {"/a$HOME/`x`", "\"/a\\\\$HOME/\\\\`x\\\\`\""},
        {"/a\\b", "\"/a\\\\\\\\b\""},
        {"/100%/v", "\"/100%%/v\""},
    };
    for (const auto& [argument, quoted] : cases)
        EXPECT_EQ(detail::quote_exec_argument(argument), quoted) << argument.toStdString();
}

TEST_F(DesktopEntry, ToastGoesOutAsDesktopNotificationAfterTheShortcut)
{
    LinuxNotifications backend(options());
    backend.show_windows_toast("Семинар <ЭПР> & \"обед\"", "Образец <b>1</b> & 'б'");
    ASSERT_EQ(sent.size(), 1u);
    const DesktopNotification& n = sent[0];
    EXPECT_EQ(n.app_name, "Veltrano");
    EXPECT_EQ(n.replaces_id, 0u);
    EXPECT_EQ(n.app_icon, "");
    EXPECT_EQ(n.summary, "Семинар <ЭПР> & \"обед\"");
    EXPECT_EQ(n.body, "Образец &lt;b&gt;1&lt;/b&gt; &amp; 'б'");
    EXPECT_TRUE(n.actions.isEmpty());
    EXPECT_EQ(n.hints, (QVariantMap{{"desktop-entry", QString("Veltrano")}}));
    EXPECT_EQ(n.expire_timeout, -1);
    EXPECT_TRUE(entry_existed_when_sent[0]);
}

TEST_F(DesktopEntry, FailingSenderIsSwallowed)
{
    auto opts = options();
    opts.send = [](const DesktopNotification&) { throw std::runtime_error("bus gone"); };
    set_system_notifications(std::make_unique<LinuxNotifications>(opts));
    EXPECT_NO_THROW(show_windows_toast("T", "M"));
    EXPECT_TRUE(QFileInfo::exists(entry_path));
}

TEST(DefaultApplicationsDir, FollowsXdgDataHome)
{
    {
        EnvOverride data_home("XDG_DATA_HOME", QByteArray("/srv/data"));
        EXPECT_EQ(detail::default_applications_dir(), "/srv/data/applications");
    }
    const QString fallback = QDir::homePath() + "/.local/share/applications";
    {
        EnvOverride data_home("XDG_DATA_HOME", QByteArray("relative/data"));
        EXPECT_EQ(detail::default_applications_dir(), fallback);
    }
    {
        EnvOverride data_home("XDG_DATA_HOME", std::nullopt);
        EXPECT_EQ(detail::default_applications_dir(), fallback);
    }
}

TEST(EscapeBodyMarkup, AmpersandFirstQuotesKept)
{
    EXPECT_EQ(detail::escape_body_markup("a&b<c>d\"e'f &lt;"), "a&amp;b&lt;c&gt;d\"e'f &amp;lt;");
}

TEST(SessionBus, SilentWithoutABus)
{
    QTemporaryDir runtime_dir;
    EnvOverride address("DBUS_SESSION_BUS_ADDRESS", std::nullopt);
    EnvOverride runtime("XDG_RUNTIME_DIR", runtime_dir.path().toUtf8());
    DesktopNotification notification;
    notification.summary = "T";
    EXPECT_NO_THROW(send_desktop_notification(notification));
}

namespace {

// Reads a child's output until it holds the text or the child goes quiet.
bool wait_for_output(QProcess& process, QByteArray& output, const QByteArray& text)
{
    while (!output.contains(text)) {
        if (!process.waitForReadyRead(5000))
            return false;
        output += process.readAllStandardOutput();
    }
    return true;
}

}  // namespace

// A private bus with no notification server: the call is answered with an error at
// once and swallowed, and a monitor on the bus shows what was sent.
TEST(SessionBus, NotifyCallOnAPrivateBus)
{
    const QString daemon_program = QStandardPaths::findExecutable("dbus-daemon");
    const QString monitor_program = QStandardPaths::findExecutable("dbus-monitor");
    if (daemon_program.isEmpty() || monitor_program.isEmpty())
        GTEST_SKIP() << "dbus-daemon or dbus-monitor is not installed";

    QProcess daemon;
    daemon.start(daemon_program, {"--session", "--nofork", "--nopidfile", "--print-address=1"});
    ASSERT_TRUE(daemon.waitForStarted());
    QByteArray daemon_output;
    ASSERT_TRUE(wait_for_output(daemon, daemon_output, "\n"));
    const QByteArray bus_address = daemon_output.trimmed();

    QProcess monitor;
    monitor.start(monitor_program, {"--address", QString::fromUtf8(bus_address),
                                    "type='method_call',interface='org.freedesktop.Notifications'"});
    QByteArray seen;
    // The monitor is in place once the bus has taken its name back.
    const bool monitoring = monitor.waitForStarted() && wait_for_output(monitor, seen, "NameLost");

    if (monitoring) {
        EnvOverride address("DBUS_SESSION_BUS_ADDRESS", bus_address);
        DesktopNotification notification;
        notification.app_name = "Veltrano";
        notification.summary = "Семинар";
        notification.body = "Образец &amp; лед";
        notification.hints.insert("desktop-entry", QString("Veltrano"));
        EXPECT_NO_THROW(send_desktop_notification(notification));
        EXPECT_TRUE(wait_for_output(monitor, seen, "int32 -1"));
    }

    monitor.kill();
    monitor.waitForFinished();
    daemon.kill();
    daemon.waitForFinished();
    ASSERT_TRUE(monitoring) << seen.toStdString();

    const QString text = QString::fromUtf8(seen);
    const qsizetype member = text.indexOf("member=Notify");
    ASSERT_GE(member, 0) << seen.toStdString();
    const qsizetype call = text.lastIndexOf("method call", member);
    const QString arguments = text.mid(call).simplified();
    EXPECT_TRUE(arguments.contains("path=/org/freedesktop/Notifications;"));
    EXPECT_TRUE(arguments.contains("interface=org.freedesktop.Notifications;"));
    EXPECT_TRUE(arguments.contains("string \"Veltrano\" uint32 0 string \"\" string \"Семинар\" "
                                   "string \"Образец &amp; лед\" array [ ] array [ dict entry( "
                                   "string \"desktop-entry\" variant string \"Veltrano\" ) ] int32 -1"))
        << arguments.toStdString();
}
