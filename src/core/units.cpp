#include "units.h"

namespace veltrano::units {

QString _get_default_x_unit(const QString& x_axis)
{
    if (x_axis == u"time")
        return QStringLiteral("ns");
    if (x_axis == u"wavelength")
        return QStringLiteral("nm");
    if (x_axis == u"magnetic_field_gauss")
        return QStringLiteral("Gauss");
    return QStringLiteral("mT");
}

}  // namespace veltrano::units
