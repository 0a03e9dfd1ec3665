// The drawing commands of veltrano-cli, built as the module veltrano-cli-draw.
#include "cli_support.h"
#include "draw_module.h"

#include "database.h"
#include "journal_paths.h"
#include "metadata.h"
#include "plot_options.h"
#include "report_generator.h"
#include "spectrum_plot.h"
#include "temp_files.h"
#include "units.h"
#include "user_errors.h"

#include <QApplication>
#include <QFile>
#include <QtGlobal>

#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

namespace {

using namespace veltrano;
using namespace veltrano::cli;

DrawRequest* current_request = nullptr;

// QCustomPlot plots are widgets: drawing needs a QApplication, which loads a
// platform plugin. It replaces the program's light core application only now.
void use_gui_application()
{
    if (qobject_cast<QApplication*>(QCoreApplication::instance()))
        return;
    std::unique_ptr<QCoreApplication>& application = *current_request->application;
    application.reset();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
    // Without a runtime folder (a cron job, a container) Qt says so on the
    // console and makes one at a guessable name in /tmp: the process's own
    // private folder serves instead.
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
        try {
            qputenv("XDG_RUNTIME_DIR", QFile::encodeName(temp_files::private_dir()));
        } catch (const std::exception&) {
            // Qt falls back to its own folder, as before.
        }
    }
#endif
    application = std::make_unique<QApplication>(*current_request->argc, current_request->argv);
}

// The spectrum panel's plot of a stored experiment, as its image export writes
// it: 10 x 7 in at 100 dpi, the stored display settings without the report
// limits, cut to the drawing plus 0.1 in; PNG, SVG or PDF by the extension.
int run_plot(const QStringList& argv)
{
    const Args args = parse_args(argv, {"db"}, 2, 2);
    const std::int64_t id = experiment_id_of(args.positional[0]);
    const QString out = args.positional[1];
    if (is_journal_file(db_path(args), out))
        throw std::runtime_error(journal_target_text(out).toStdString());
    const auto [experiment, spectra] = read_experiment(db_path(args), id);

    const metadata::DisplaySettings settings = metadata::display_settings(experiment.metadata);
    try {
        const plot::PlotOptions options = plot::plot_options_for(
            settings, plot::measurement_display(experiment, spectra, units::axis_kind_from_text(settings.x_axis)));
        use_gui_application();
        plot::save_figure(out, spectra, options, plot::FigureSize{10.0, 7.0, 100.0}, true, 0.1);
    } catch (const std::exception& e) {
        throw std::runtime_error(
            QStringLiteral("Не удалось сохранить спектр: %1").arg(describe_write_error(out, e)).toStdString());
    }
    if (const QString why = plot::undrawn_points_text(spectra); !why.isEmpty())
        write_error(QStringLiteral("Эксперимент %1: %2").arg(id).arg(why));
    return 0;
}

// The summary report over experiments in the order given, or over all of them
// newest first, as PDF or DOCX; ids without an experiment are skipped.
int run_report(const QStringList& argv)
{
    // --all is a switch; the option reader only knows options with values.
    QStringList rest;
    bool all = false, options_done = false;
    for (const QString& arg : argv) {
        options_done = options_done || arg == u"--";
        if (!options_done && arg == u"--all")
            all = true;
        else
            rest.append(arg);
    }
    const Args args = parse_args(rest, {"db", "pdf", "docx"}, 0, -1);
    const std::optional<QString> pdf = args.option("pdf");
    const std::optional<QString> docx = args.option("docx");
    if (pdf.has_value() == docx.has_value())
        throw UsageError{QStringLiteral("give one of --pdf OUT and --docx OUT")};
    const QString out = pdf ? *pdf : *docx;
    if (out.isEmpty())
        throw UsageError{QStringLiteral("the output path is empty")};
    if (all == !args.positional.isEmpty())
        throw UsageError{QStringLiteral("give either --all or experiment ids")};
    std::vector<std::int64_t> ids;
    for (const QString& text : args.positional)
        ids.push_back(experiment_id_of(text));

    auto db = std::make_shared<Database>(db_path(args));
    if (all) {
        for (const ExperimentRecord& r : db->get_all_experiments())
            ids.push_back(r.id);
    }
    use_gui_application();
    ReportGenerator generator(db);
    try {
        if (pdf)
            generator.generate_pdf(ids, out);
        else
            generator.generate_docx(ids, out);
    } catch (const std::exception& e) {
        // The experiment whose data failed, or the report's file, is named.
        throw std::runtime_error(describe_write_error(out, e).toStdString());
    }
    db->close();
    return 0;
}

}  // namespace

// The program looks this up by DRAW_ENTRY_NAME.
extern "C" Q_DECL_EXPORT int veltrano_cli_draw(veltrano::cli::DrawRequest* request)
{
    current_request = request;
    const veltrano::cli::CommandFunction run = request->command == u"plot" ? run_plot : run_report;
    return veltrano::cli::run_command(run, request->args, request->usage_problem);
}
