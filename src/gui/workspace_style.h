// The workspace's light palette: one application-wide style sheet and the
// default font. Once installed it stays in force for every page built
// afterwards; pages built before the first workspace keep the default look.
#pragma once

#include <QString>

class QFont;
class QFrame;
class QWidget;

namespace veltrano::gui::workspace_style {

inline constexpr const char* BG = "white";
inline constexpr const char* FG = "black";
inline constexpr const char* ENTRY_BG = "white";
inline constexpr const char* WINDOW_BG = "#f0f0f0";
inline constexpr const char* PANEL_BG = "#f5f5f5";
inline constexpr const char* FONT_FAMILY = "Arial";
inline constexpr int FONT_POINTS = 11;

// Named styles are matched by object name or by the dynamic property
// "style" (setProperty("style", "LeftPanel")).
QString style_sheet();

// A frame in one of the named styles, e.g. "LeftPanel".
QFrame* styled_frame(const char* style, QWidget* parent);

// The status bar's sheet: a sunken strip in the given colours.
QString status_bar_sheet(const QString& bg, const QString& fg);

QFont arial(int points, bool bold = false);

// Installs the sheet and the default font on the application; does nothing
// when both are already in place.
void install();

}  // namespace veltrano::gui::workspace_style
