#include "imported_data.h"

namespace veltrano {

json::Object to_json(const ImportedData& data)
{
    json::Array points;
    points.reserve(data.data_points.size());
    for (const Point& p : data.data_points)
        points.push_back(json::Array{json::Value(p.x), json::Value(p.y)});
    json::Object obj;
    obj.emplace_back(QStringLiteral("data_points"), json::Value(std::move(points)));
    obj.emplace_back(QStringLiteral("parameters"), json::Value(data.parameters));
    if (data.parameters_text)
        obj.emplace_back(QStringLiteral("parameters_text"), json::Value(*data.parameters_text));
    obj.emplace_back(QStringLiteral("timestamp"), json::Value(data.timestamp));
    obj.emplace_back(QStringLiteral("x_axis_label"), json::Value(data.x_axis_label));
    obj.emplace_back(QStringLiteral("y_axis_label"), json::Value(data.y_axis_label));
    obj.emplace_back(QStringLiteral("file_path"), json::Value(data.file_path));
    return obj;
}

}  // namespace veltrano
