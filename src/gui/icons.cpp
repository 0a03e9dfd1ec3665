/*
 * Loads each keyed icon file, scales it with the Lanczos filter to a size-by-size square and
 * collects it under its key. Every key gets an entry, a null pixmap when the file is missing or
 * unreadable. The report level decides which of these two failures is written to the console.
 */
#include "icons.h"

#include "console.h"
#include "image_scaling.h"
#include "resources.h"

#include <QAbstractButton>
#include <QFileInfo>
#include <QImageReader>
#include <QStringLiteral>

namespace veltrano::gui {

IconSet load_icons(const QStringList& keys, int size, IconReport report)
{
    IconSet icons;
    for (const QString& key : keys) {
        const QString path = icon_path(key);
        // The bare file name is used only in the message for an unreadable file.
        const QString file_name = key + QStringLiteral(".png");
        // A missing file is reported only at IconReport::all.
        if (!QFileInfo::exists(path)) {
            if (report == IconReport::all)
                console_line(QStringLiteral("Иконка не найдена: %1").arg(path));
            icons[key] = QPixmap();
            continue;
        }
        QImageReader reader(path);
        const QImage image = reader.read();
        if (image.isNull()) {
            // An unreadable file is reported at every level except IconReport::none.
            if (report != IconReport::none)
                console_line(QStringLiteral("Ошибка загрузки иконки %1: %2").arg(file_name, reader.errorString()));
            icons[key] = QPixmap();
            continue;
        }
        icons[key] = QPixmap::fromImage(lanczos_scaled(image, size, size));
    }
    return icons;
}

void set_button_icon(QAbstractButton* button, const QPixmap& image)
{
    if (image.isNull())
        return;
    button->setIcon(QIcon(image));
    // The icon is shown at the pixmap's device-independent size, its pixel size divided by its
    // device pixel ratio.
    button->setIconSize(image.deviceIndependentSize().toSize());
}

}  // namespace veltrano::gui
