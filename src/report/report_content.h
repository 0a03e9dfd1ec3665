// What a report says, composed once by the rules both writers share; the PDF
// and DOCX writers only lay it out.
#pragma once

#include "database.h"
#include "report_graph.h"
#include "report_parser.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <utility>
#include <vector>

namespace veltrano::report {

struct ReportSection {
    ExperimentRecord experiment;
    std::vector<SpectrumRecord> spectra;  // stored order; only those with points get images
    report_parser::ReportContext context;
    QString heading;  // title, then " ({dr_short})" when dr_short is not empty
    QString toc_entry;  // "{idx}. {title}[ ({dr_short})] — стр. {idx + 1}"
    QString instrument_sentence;  // "Измерения выполнены на спектрометре {model}."
    QString registration_sentence;  // empty when there is no registered date
    QString conditions;  // the conditions sentences joined by blanks, or empty
    std::vector<std::pair<QString, QString>> parameter_pairs;  // key, value; values never empty
    ReportDisplaySettings display;
    QString figure_sentence;  // empty when there is none
    QString integral_sentence;  // "Двойной интеграл спектра: {value} {unit}." when one is stored, else empty
};

struct ReportContent {
    QString today_str;
    int n_experiments = 0;
    QString title;  // "Отчёт от {today_str} по результатам {n} экспериментов"
    QString introduction;  // "Данный отчёт был сформирован по {n} экспериментам[, выполненным ...]."
    std::vector<ReportSection> sections;
    std::vector<QString> closing_lines;  // the three closing lines
    bool empty() const { return sections.empty(); }
};

// Reads the experiments (ids without one are skipped) and composes every text.
ReportContent collect_report(Database& db, const std::vector<std::int64_t>& experiment_ids,
                             const QString& current_x_axis = QStringLiteral("magnetic_field"));

// The title, introduction and closing lines of a report over n experiments
// whose registered dates (without the time) are given in report order.
void compose_front_matter(ReportContent& content, const QString& today_str, int n_experiments,
                          const QStringList& dates);
// "{idx}. {heading} — стр. {page}": the contents line of a section.
QString toc_entry_text(int idx, const QString& heading, int page);

// The conditions paragraph of one context (power, gain, resolution, accumulations).
QString conditions_paragraph(const report_parser::NormalizedParams& params);
// Key/value pairs of a parameters text for the parameter table.
std::vector<std::pair<QString, QString>> parameter_pairs(const QString& parameters_text);
// The sentence of a stored double integral, empty without one.
QString integral_sentence(const std::optional<QString>& metadata_text);
// The registered date cut before its first " в ".
QString date_without_time(const QString& date_registered);

}  // namespace veltrano::report
