// The program's entry point: a reminder start shows one notification and
// ends; a normal start opens the main menu in the one root window.
#include "app_entry.h"
#include "backup.h"
#include "database.h"
#include "dialogs.h"
#include "journal_choice.h"
#include "main_menu.h"
#include "navigator.h"
#include "report_font.h"
#include "root_window.h"
#include "server_wait_indicator.h"
#include "window_frame.h"
#include "system_integration.h"
#include "temp_files.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QPointer>
#include <QSettings>
#include <QStringList>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>

#ifdef _WIN32
#include <windows.h>
#include <shellapi.h>
#endif

namespace {

// The arguments after the program name, split by the platform's own rules.
QStringList program_arguments(int argc, char** argv)
{
    QStringList args;
#ifdef _WIN32
    (void)argc;
    (void)argv;
    int count = 0;
    if (LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count)) {
        for (int i = 1; i < count; ++i)
            args << QString::fromWCharArray(wide[i]);
        LocalFree(wide);
    }
#else
    for (int i = 1; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
#endif
    return args;
}

}  // namespace

int main(int argc, char** argv)
{
    int exit_code = 0;
    const auto command_line = veltrano::read_command_line(program_arguments(argc, argv), exit_code);
    if (!command_line)
        return exit_code;

    // Qt gets the program name alone: it would otherwise act on options of its own
    // (-title, -style, -platform, ...), also when they are written with two hyphens,
    // and every argument not read above is to be ignored.
    int qt_argc = argc > 0 ? 1 : 0;

    if (command_line->notify) {
        // No window and no database on this road.
        QCoreApplication app(qt_argc, argv);
        const int status = veltrano::run_notify_road(*command_line);
        // Qt's D-Bus thread may still be handling the bus's last messages for
        // the closed connection while the program ends; tearing down Qt's type
        // registry under it makes that thread print "Trying to construct an
        // instance of an invalid type". Nothing is left to clean up on this
        // road, so the program ends without the teardown.
        std::fflush(stdout);
        std::fflush(stderr);
        std::_Exit(status);
    }

    QApplication app(qt_argc, argv);
    veltrano::temp_files::remove_stale_dirs();
    veltrano::backup::remove_stale_work(QDir::currentPath());
    QGuiApplication::setDesktopFileName(QStringLiteral("Veltrano"));
    veltrano::gui::install_qt_translations();
    veltrano::ensure_app_shortcut();
    // The report font is registered as the program starts, so a missing font is reported at once.
    veltrano::register_report_font();

    veltrano::gui::install_password_prompt();
    veltrano::gui::install_server_wait_indicator();
    veltrano::gui::apply_saved_journal_choice();

    veltrano::gui::RootWindow root;
    // The one thing the program remembers between starts: where its window stood.
    root.remember_geometry(std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope,
                                                       QStringLiteral("Veltrano"), QStringLiteral("Veltrano")));
    QPointer<veltrano::gui::MainMenu> first_menu;
    try {
        first_menu = veltrano::gui::show_first_menu([&root] { return root.navigator().show_main_menu(); });
    } catch (const std::exception& e) {
        root.hide();
        veltrano::gui::dialogs().show_error(
            nullptr, QStringLiteral("Ошибка"),
            QStringLiteral("Не удалось открыть базу данных experiments.db: ") +
                veltrano::without_password(QString::fromUtf8(e.what()), veltrano::default_journal_location()));
        return 1;
    }
    // Bound once: closing the window ends the program from every page.
    root.set_close_handler([&root, first_menu] {
        if (first_menu)
            first_menu->exit_application();
        else
            veltrano::gui::exit_program(&root);
    });
    return QApplication::exec();
}
