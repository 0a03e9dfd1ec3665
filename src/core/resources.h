// Where the program's read-only resources (icons, assets, fonts) are found:
// the folder that holds the running executable; and that executable itself.
#pragma once

#include <QString>

namespace veltrano {

QString resource_base_dir();
// Tests point the program at a resource folder of their own.
void set_resource_base_dir(const QString& dir);

QString icon_path(const QString& icon_name);  // icons/{name}.png
QString asset_path(const QString& file_name);  // assets/{file}
QString font_path(const QString& file_name);  // fonts/{file}

// Full path of the running executable; empty when it cannot be found.
QString get_executable_path();

}  // namespace veltrano
