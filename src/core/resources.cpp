#include "resources.h"

#include <QCoreApplication>
#include <QDir>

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

}  // namespace veltrano
