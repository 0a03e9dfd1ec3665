// While a call waits for a shared journal's server longer than a moment, a
// busy window with "Отмена" over the program: the window keeps drawing and
// the user may give the wait up instead of waiting out its limit.
#pragma once

namespace veltrano::gui {

// How long a call waits before the busy window shows.
constexpr int SERVER_BUSY_AFTER_MS = 400;

// From now on every wait for the server on the program's own thread shows it.
void install_server_wait_indicator();

}  // namespace veltrano::gui
