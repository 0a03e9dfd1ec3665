#include "dialogs.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <QFileInfo>
#include <QInputDialog>
#include <QAbstractButton>
#include <QMessageBox>
#include <QStringList>

namespace veltrano::gui {

namespace {

std::unique_ptr<Dialogs>& current()
{
    static std::unique_ptr<Dialogs> d;
    return d;
}

QString filter_text(const std::vector<FileFilter>& filters)
{
    QStringList parts;
    for (const auto& f : filters) {
        // "*.*" means every file; on Linux "*" is what matches names without a dot too.
        QString patterns = f.patterns;
        if (patterns == u"*.*")
            patterns = QStringLiteral("*");
        parts << QStringLiteral("%1 (%2)").arg(f.name, patterns);
    }
    return parts.join(QStringLiteral(";;"));
}

}  // namespace

Dialogs& dialogs()
{
    if (!current())
        current() = std::make_unique<QtDialogs>();
    return *current();
}

void set_dialogs(std::unique_ptr<Dialogs> replacement)
{
    current() = std::move(replacement);
}

bool install_qt_translations()
{
    auto* translator = new QTranslator(QCoreApplication::instance());
    const QLocale russian(QLocale::Russian, QLocale::Russia);
    const QStringList folders{QLibraryInfo::path(QLibraryInfo::TranslationsPath),
                              QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("translations"))};
    for (const QString& folder : folders) {
        if (translator->load(russian, QStringLiteral("qtbase"), QStringLiteral("_"), folder))
            return QCoreApplication::installTranslator(translator);
    }
    delete translator;
    return false;
}

void QtDialogs::show_info(QWidget* parent, const QString& title, const QString& text)
{
    QMessageBox::information(parent, title, text);
}

void QtDialogs::show_warning(QWidget* parent, const QString& title, const QString& text)
{
    QMessageBox::warning(parent, title, text);
}

void QtDialogs::show_error(QWidget* parent, const QString& title, const QString& text)
{
    QMessageBox::critical(parent, title, text);
}

bool QtDialogs::ask_yes_no(QWidget* parent, const QString& title, const QString& text)
{
    QMessageBox box(QMessageBox::Question, title, text, QMessageBox::Yes | QMessageBox::No, parent);
    box.button(QMessageBox::Yes)->setText(QStringLiteral("Да"));
    box.button(QMessageBox::No)->setText(QStringLiteral("Нет"));
    box.setDefaultButton(QMessageBox::Yes);
    return box.exec() == QMessageBox::Yes;
}

std::optional<QString> QtDialogs::open_file(QWidget* parent, const QString& title,
                                            const std::vector<FileFilter>& filters)
{
    const QString path = QFileDialog::getOpenFileName(parent, title, QString(), filter_text(filters));
    if (path.isEmpty())
        return std::nullopt;
    return path;
}

std::optional<QString> QtDialogs::save_file(QWidget* parent, const QString& title, const QString& default_extension,
                                            const std::vector<FileFilter>& filters, const QString& initial_file)
{
    QFileDialog dialog(parent, title, QString(), filter_text(filters));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    QString suffix = default_extension;
    if (suffix.startsWith(u'.'))
        suffix.remove(0, 1);
    if (!suffix.isEmpty())
        dialog.setDefaultSuffix(suffix);
    if (!initial_file.isEmpty())
        dialog.selectFile(initial_file);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    const QString path = dialog.selectedFiles().constFirst();
    if (path.isEmpty())
        return std::nullopt;
    return path;
}

std::optional<QString> QtDialogs::ask_string(QWidget* parent, const QString& title, const QString& prompt)
{
    bool ok = false;
    const QString text = QInputDialog::getText(parent, title, prompt, QLineEdit::Normal, QString(), &ok);
    if (!ok)
        return std::nullopt;
    return text;
}

}  // namespace veltrano::gui
