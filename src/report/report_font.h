// The font of the PDF report, registered once per run.
#pragma once

#include <QString>

namespace veltrano {

// "DejaVuSans" once fonts/DejaVuSans.ttf is registered, else "Helvetica".
extern QString FONT_NAME;
// Registers the report font once per run (called at program start; the
// writers call it too). Writes the two warning lines when the font is missing.
void register_report_font();

namespace detail {

// The font family that FONT_NAME stands for in Qt.
QString report_font_family();
// Forgets the registration, so that the next register_report_font() looks
// for the font again (tests point the resource folder elsewhere first).
void reset_report_font();

}  // namespace detail

}  // namespace veltrano
