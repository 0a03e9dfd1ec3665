/*
 * Provides the two report sources that writers walk section by section. DatabaseReportSource
 * composes one experiment per visit through collect_report, so only that experiment's points are
 * held at a time. ContentReportSource replays sections composed beforehand, and it returns its own
 * front matter whatever it is asked.
 */
#include "report_source.h"

namespace veltrano::report {

ReportContent ReportSource::front_matter(const QString& today_str, int n_experiments, const QStringList& dates) const
{
    // The sections stay empty; only the title, introduction and closing lines are filled.
    ReportContent front;
    compose_front_matter(front, today_str, n_experiments, dates);
    return front;
}

DatabaseReportSource::DatabaseReportSource(Database& db, std::vector<std::int64_t> experiment_ids,
                                           QString current_x_axis)
    : db_(db), ids_(std::move(experiment_ids)), x_axis_(std::move(current_x_axis))
{}

void DatabaseReportSource::for_each_section(const std::function<void(ReportSection&)>& visit)
{
    for (const std::int64_t id : ids_) {
        // One experiment composed alone says all a section needs; the parts
        // over the whole report come from front_matter and the layout.
        ReportContent one = collect_report(db_, {id}, x_axis_);
        // An id without an experiment gives empty content and is skipped, so fewer sections than
        // ids may be visited.
        if (!one.empty())
            visit(one.sections.front());
    }
}

void ContentReportSource::for_each_section(const std::function<void(ReportSection&)>& visit)
{
    for (const ReportSection& section : content_.sections) {
        // The visitor changes a copy, never the content, which is held by reference and must
        // outlive the source.
        ReportSection copy = section;
        visit(copy);
    }
}

ReportContent ContentReportSource::front_matter(const QString&, int, const QStringList&) const
{
    // The arguments are ignored, and the content's own front matter is returned without its
    // sections.
    ReportContent front = content_;
    front.sections.clear();
    return front;
}

}  // namespace veltrano::report
