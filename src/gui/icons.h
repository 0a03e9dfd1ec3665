// Button images from the icons folder, scaled with the Lanczos filter.
#pragma once

#include <QPixmap>
#include <QString>
#include <QStringList>

#include <map>

class QAbstractButton;

namespace veltrano::gui {

// Icon key -> image; a key whose file is missing or unreadable maps to a null pixmap.
using IconSet = std::map<QString, QPixmap>;

// Which problems are written to standard output: the menu reports missing files
// and unreadable ones, the calendar only unreadable ones, the event page none.
enum class IconReport { all, failures_only, none };

IconSet load_icons(const QStringList& keys, int size, IconReport report = IconReport::all);
// Puts the image to the left of the text; a null image leaves the text alone.
void set_button_icon(QAbstractButton* button, const QPixmap& image);

}  // namespace veltrano::gui
