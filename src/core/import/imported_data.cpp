/*
 * Guards a spectrum's point count against what one stored text can hold, and turns an imported
 * file into its mapping form. check_spectrum_points throws SpectrumTooLarge above
 * MAX_SPECTRUM_POINTS; to_json writes the fields in a fixed key order.
 */
#include "imported_data.h"

namespace veltrano {

void check_spectrum_points(unsigned long long points, const QString& file_path, bool more_follow)
{
    if (points <= MAX_SPECTRUM_POINTS)
        return;
    // When more points follow, the count is only where reading stopped, so the message presents it
    // as a lower bound.
    const QString count = more_follow ? QStringLiteral("не меньше %1").arg(points) : QString::number(points);
    throw SpectrumTooLarge(
        QStringLiteral("Спектр не помещается в журнал: в нём %1 точек, а один спектр может содержать не "
                       "больше %2 точек (%3 байт текста): %4")
            .arg(count)
            .arg(MAX_SPECTRUM_POINTS)
            .arg(MAX_STORED_TEXT_BYTES)
            .arg(file_path)
            .toStdString());
}

json::Object to_json(const ImportedData& data)
{
    json::Array points;
    points.reserve(data.data_points.size());
    for (const Point& p : data.data_points)
        points.push_back(json::Array{json::Value(p.x), json::Value(p.y)});
    json::Object obj;
    obj.emplace_back(QStringLiteral("data_points"), json::Value(std::move(points)));
    obj.emplace_back(QStringLiteral("parameters"), json::Value(data.parameters));
    // The parameters_text key is written only when the text is set, so other results omit it.
    if (data.parameters_text)
        obj.emplace_back(QStringLiteral("parameters_text"), json::Value(*data.parameters_text));
    obj.emplace_back(QStringLiteral("timestamp"), json::Value(data.timestamp));
    obj.emplace_back(QStringLiteral("x_axis_label"), json::Value(data.x_axis_label));
    obj.emplace_back(QStringLiteral("y_axis_label"), json::Value(data.y_axis_label));
    obj.emplace_back(QStringLiteral("file_path"), json::Value(data.file_path));
    return obj;
}

}  // namespace veltrano
