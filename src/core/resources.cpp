#include "resources.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#ifdef _WIN32
#include "platform/windows/windows_shell.h"
#endif

namespace veltrano {

namespace {
QString& override_dir()
{
    static QString dir;
    return dir;
}
}  // namespace

QString resource_base_dir()
{
    if (!override_dir().isEmpty())
        return override_dir();
    return QCoreApplication::applicationDirPath();
}

void set_resource_base_dir(const QString& dir)
{
    override_dir() = dir;
}

QString icon_path(const QString& icon_name)
{
    return QDir(resource_base_dir()).filePath(QStringLiteral("icons/") + icon_name + QStringLiteral(".png"));
}

QString asset_path(const QString& file_name)
{
    return QDir(resource_base_dir()).filePath(QStringLiteral("assets/") + file_name);
}

QString font_path(const QString& file_name)
{
    return QDir(resource_base_dir()).filePath(QStringLiteral("fonts/") + file_name);
}

QString get_executable_path()
{
#ifdef __linux__
    // Works before (and without) an application object, as on the --notify road.
    const QString resolved = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    if (!resolved.isEmpty())
        return resolved;
#endif
#ifdef _WIN32
    // Also before (and without) an application object, as on the --notify road.
    const std::wstring module = win_shell::module_file_name();
    if (!module.empty())
        return QString::fromStdWString(module);
#endif
    if (QCoreApplication::instance())
        return QDir::toNativeSeparators(QCoreApplication::applicationFilePath());
    return QString();
}

}  // namespace veltrano
