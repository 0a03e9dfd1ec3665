// The experiments of a report, read and composed one at a time, so that a
// report over the whole journal holds one experiment's points at a time.
#pragma once

#include "report_content.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace veltrano::report {

class ReportSource {
public:
    virtual ~ReportSource() = default;

    // Visits every section found, in report order; each call reads them anew.
    virtual void for_each_section(const std::function<void(ReportSection&)>& visit) = 0;

    // The title page and the closing lines, from what one reading of the
    // sections gathered: the first section's today_str, their number and
    // their registered dates without the time.
    virtual ReportContent front_matter(const QString& today_str, int n_experiments, const QStringList& dates) const;

    // True when the contents lines are composed with the laid-out pages;
    // false when the sections bring their own (content composed by hand).
    virtual bool composes_contents() const { return true; }
};

// Reads each experiment and its spectra from the store when it is visited.
class DatabaseReportSource final : public ReportSource {
public:
    DatabaseReportSource(Database& db, std::vector<std::int64_t> experiment_ids,
                         QString current_x_axis = QStringLiteral("magnetic_field"));
    void for_each_section(const std::function<void(ReportSection&)>& visit) override;

private:
    Database& db_;
    std::vector<std::int64_t> ids_;
    QString x_axis_;
};

// Sections composed beforehand, laid out as they are.
class ContentReportSource final : public ReportSource {
public:
    explicit ContentReportSource(const ReportContent& content) : content_(content) {}
    void for_each_section(const std::function<void(ReportSection&)>& visit) override;
    ReportContent front_matter(const QString& today_str, int n_experiments, const QStringList& dates) const override;
    bool composes_contents() const override { return false; }

private:
    const ReportContent& content_;
};

}  // namespace veltrano::report
