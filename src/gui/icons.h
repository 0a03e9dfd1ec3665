// Button images from the icons folder, scaled with the Lanczos filter.
#pragma once

#include <QPixmap>
#include <QString>
#include <QStringList>

#include <map>

class QAbstractButton;

namespace veltrano::gui {

// Icon key -> image; a key whose file is missing or unreadable maps to a null
// pixmap, after a line on standard output.
using IconSet = std::map<QString, QPixmap>;

IconSet load_icons(const QStringList& keys, int size);
// Puts the image to the left of the text; a null image leaves the text alone.
void set_button_icon(QAbstractButton* button, const QPixmap& image);

}  // namespace veltrano::gui
