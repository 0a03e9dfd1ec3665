/*
 * Works out the folder that holds the program's icons, assets and fonts, and builds paths into it.
 * resource_base_dir returns the folder given to set_resource_base_dir when one was given.
 * Otherwise it takes the executable's folder and lets resource_base_dir_for probe that folder,
 * then the relative data folder beside it, then the install data folder. The executable's folder
 * comes from the application object when one exists, else from get_executable_path, so the lookup
 * also works before QCoreApplication is created.
 */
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
    // One process-wide override; an empty string means no override, so set_resource_base_dir with
    // an empty string restores the normal lookup.
    static QString dir;
    return dir;
}

bool holds_resources(const QString& dir)
{
    // A folder counts as a resource folder when any one of the three subfolders is present.
    for (const char* folder : {"icons", "assets", "fonts"}) {
        if (QFileInfo(QDir(dir).filePath(QLatin1StringView(folder))).isDir())
            return true;
    }
    return false;
}
}  // namespace

QString resource_base_dir()
{
    if (!override_dir().isEmpty())
        return override_dir();
    QString executable_dir;
    // applicationDirPath needs a live QCoreApplication; without one the path comes from
    // get_executable_path, which can be empty, and absolutePath of an empty path is then used.
    if (QCoreApplication::instance())
        executable_dir = QCoreApplication::applicationDirPath();
    else
        executable_dir = QFileInfo(get_executable_path()).absolutePath();
    return detail::resource_base_dir_for(executable_dir, QStringLiteral(VELTRANO_RELATIVE_DATA_DIR),
                                         QStringLiteral(VELTRANO_INSTALL_DATA_DIR));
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

QString program_version()
{
    return QStringLiteral(VELTRANO_VERSION);
}

namespace detail {

QString resource_base_dir_for(const QString& executable_dir, const QString& relative_data_dir,
                              const QString& install_data_dir)
{
    if (holds_resources(executable_dir))
        return executable_dir;
    if (!relative_data_dir.isEmpty()) {
        // cleanPath folds ".." steps, so an executable in "a/bin" with "../share/x" gives
        // "a/share/x".
        const QString beside = QDir::cleanPath(QDir(executable_dir).filePath(relative_data_dir));
        if (holds_resources(beside))
            return beside;
    }
    if (!install_data_dir.isEmpty() && holds_resources(install_data_dir))
        return QDir::cleanPath(install_data_dir);
    // With no candidate holding resources, the executable's folder is still returned, so icon_path
    // and the like give paths that may not exist.
    return executable_dir;
}

}  // namespace detail

}  // namespace veltrano
