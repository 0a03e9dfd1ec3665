// Where the program's read-only resources (icons, assets, fonts) are found: beside
// the running executable (build tree, Windows install), else in the data folder of
// the install prefix the executable lies in (share/veltrano); and the program's version.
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

// The version the build was made with, as CMake has it ("1.0").
QString program_version();

namespace detail {

// The resource folder for an executable in executable_dir: that folder when it
// holds resources, else executable_dir/relative_data_dir, else install_data_dir,
// whichever holds them first; executable_dir when none does.
QString resource_base_dir_for(const QString& executable_dir, const QString& relative_data_dir,
                              const QString& install_data_dir);

}  // namespace detail

}  // namespace veltrano
