// Helpers shared by the tests that read what a plot holds.
#pragma once

#include "qcp.h"

#include <QList>
#include <QPointF>

namespace veltrano::testing {

// (key, value) pairs of a graph; none for a curve or nothing.
inline QList<QPointF> graph_points(QCPAbstractPlottable* plottable)
{
    QList<QPointF> points;
    if (auto* graph = qobject_cast<QCPGraph*>(plottable)) {
        for (auto it = graph->data()->constBegin(); it != graph->data()->constEnd(); ++it)
            points << QPointF(it->key, it->value);
    }
    return points;
}

}  // namespace veltrano::testing
