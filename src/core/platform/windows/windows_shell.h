// The Windows shell and Windows Runtime calls behind plain wide strings. No Qt in here,
// so that a MinGW cross compiler can check this part on its own. Nothing throws; each
// call reports only whether it went through.
#pragma once

#include <string>

namespace veltrano::win_shell {

// Full path of the running executable; empty when it cannot be had.
std::wstring module_file_name();

// A new shell link file at link_path that starts target in working_directory, with the
// first icon of icon_file.
bool create_shell_link(const std::wstring& link_path, const std::wstring& target, const std::wstring& working_directory,
                       const std::wstring& icon_file);

// Writes PKEY_AppUserModel_ID into the shell link and commits it.
bool set_app_user_model_id(const std::wstring& link_path, const std::wstring& app_id);

// Whether the toast notification classes of the Windows Runtime can be reached.
bool toasts_available();

// Shows the toast document through the notifier of app_id.
bool show_toast(const std::wstring& app_id, const std::wstring& toast_xml);

}  // namespace veltrano::win_shell
