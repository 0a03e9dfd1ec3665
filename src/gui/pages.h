// Ways into the pages. Each clears the root window first (the page being left
// has already closed its own database) and builds the new page into it.
#pragma once

#include "root_window.h"

namespace veltrano::gui {

void show_main_menu(QMainWindow* root);
void show_workspace(QMainWindow* root);

}  // namespace veltrano::gui
