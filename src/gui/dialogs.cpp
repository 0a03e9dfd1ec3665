/*
 * Implements the Qt side of the dialog interface and the process-wide holder that decides which
 * implementation answers. dialogs() creates a QtDialogs the first time it is called, and
 * set_dialogs swaps in another implementation; passing null makes the next dialogs() call build a
 * fresh QtDialogs. Every message box is a MessageBox, whether built by show_box or directly in
 * ask_yes_no, so the line-widening in showEvent applies to info, warning, error and yes/no boxes
 * alike. Both file dialogs use filter_text to turn FileFilter lists into Qt's filter string.
 */
#include "dialogs.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <QFileInfo>
#include <QInputDialog>
#include <QLineEdit>
#include <QAbstractButton>
#include <QLabel>
#include <QLayout>
#include <QMessageBox>
#include <QScreen>
#include <QStringList>

#include <algorithm>

namespace veltrano::gui {

namespace {

// Keeps the one active implementation in a function-local static, so it exists on first call
// whatever the order of static initialisation across files. dialogs() and set_dialogs both read
// and write it through this reference.
std::unique_ptr<Dialogs>& current()
{
    static std::unique_ptr<Dialogs> d;
    return d;
}

// Qt wraps a message at half the screen (at most 500 pixels), which breaks
// short texts such as "ГГГГ-ММ-ДД" at a hyphen. A label at least as wide as
// its longest line keeps every line whole, as long as the box stays within
// Qt's own limit for it.
class MessageBox : public QMessageBox {
public:
    using QMessageBox::QMessageBox;

protected:
    // Widening runs before the base showEvent, so the label's minimum width is already set when
    // the box takes its size for display.
    void showEvent(QShowEvent* event) override
    {
        keep_lines_whole();
        QMessageBox::showEvent(event);
    }

private:
    void keep_lines_whole()
    {
        // The label is looked up by Qt's internal object name. If it, or the screen, cannot be
        // found, the box keeps Qt's default wrapping.
        auto* label = findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
        if (!label || !screen())
            return;
        const int screen_width = screen()->availableGeometry().width();
        // On a 1920-pixel-wide screen the limit is min(1920 − 480, 1000) = 1000, so lines up to
        // 880 pixels wide (880 + 120) are kept whole. A screen 1024 pixels wide or narrower uses
        // its full width as the limit.
        const int box_limit = screen_width <= 1024 ? screen_width : std::min(screen_width - 480, 1000);
        int widest = 0;
        // Each explicit line is measured on its own, as its advance plus one pixel. Only the
        // widest line decides the minimum width.
        for (const QString& line : label->text().split(u'\n'))
            widest = std::max(widest, label->fontMetrics().horizontalAdvance(line) + 1);
        // The icon and the margins take the rest of the box.
        if (widest + 120 <= box_limit)
            label->setMinimumWidth(widest);
    }
};

// Modal: exec returns only once the box is closed, and its result is ignored because OK is the
// only button.
void show_box(QMessageBox::Icon icon, QWidget* parent, const QString& title, const QString& text)
{
    MessageBox box(icon, title, text, QMessageBox::Ok, parent);
    box.exec();
}

// Each entry becomes "name (patterns)", and the entries are joined with ";;". For example, {"Все
// файлы", "*.*"} gives "Все файлы (*)".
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
    // Also rebuilds the Qt implementation when set_dialogs was last given null.
    if (!current())
        current() = std::make_unique<QtDialogs>();
    return *current();
}

void set_dialogs(std::unique_ptr<Dialogs> replacement)
{
    // The previous implementation is destroyed here, so references taken earlier from dialogs()
    // must not be used after this call.
    current() = std::move(replacement);
}

bool install_qt_translations()
{
    // The translator is parented to the application object, so once installed it lives as long as
    // the application. When no file loads, it is deleted explicitly below.
    auto* translator = new QTranslator(QCoreApplication::instance());
    const QLocale russian(QLocale::Russian, QLocale::Russia);
    // Qt's installed translations folder is tried first, then "translations" beside the
    // executable. The first folder that yields a qtbase file for the Russian locale wins.
    const QStringList folders{QLibraryInfo::path(QLibraryInfo::TranslationsPath),
                              QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("translations"))};
    for (const QString& folder : folders) {
        // load builds the file name from the locale, with "_" as the separator, and tries the more
        // specific name before the shorter one.
        if (translator->load(russian, QStringLiteral("qtbase"), QStringLiteral("_"), folder))
            return QCoreApplication::installTranslator(translator);
    }
    delete translator;
    return false;
}

void QtDialogs::show_info(QWidget* parent, const QString& title, const QString& text)
{
    show_box(QMessageBox::Information, parent, title, text);
}

void QtDialogs::show_warning(QWidget* parent, const QString& title, const QString& text)
{
    show_box(QMessageBox::Warning, parent, title, text);
}

void QtDialogs::show_error(QWidget* parent, const QString& title, const QString& text)
{
    show_box(QMessageBox::Critical, parent, title, text);
}

bool QtDialogs::ask_yes_no(QWidget* parent, const QString& title, const QString& text)
{
    // The Yes and No texts are set here directly, so they are Russian even when
    // install_qt_translations found no files. Yes is the default button, so Enter answers yes.
    MessageBox box(QMessageBox::Question, title, text, QMessageBox::Yes | QMessageBox::No, parent);
    box.button(QMessageBox::Yes)->setText(QStringLiteral("Да"));
    box.button(QMessageBox::No)->setText(QStringLiteral("Нет"));
    box.setDefaultButton(QMessageBox::Yes);
    return box.exec() == QMessageBox::Yes;
}

std::optional<QString> QtDialogs::open_file(QWidget* parent, const QString& title,
                                            const std::vector<FileFilter>& filters)
{
    // getOpenFileName returns an empty path when the dialog is cancelled; that is reported as
    // absent.
    const QString path = QFileDialog::getOpenFileName(parent, title, QString(), filter_text(filters));
    if (path.isEmpty())
        return std::nullopt;
    return path;
}

std::optional<QString> QtDialogs::save_file(QWidget* parent, const QString& title, const QString& default_extension,
                                            const std::vector<FileFilter>& filters, const QString& initial_file)
{
    // A QFileDialog object is used here instead of the static helper, because the default suffix
    // and the preselected file must be set on it.
    QFileDialog dialog(parent, title, QString(), filter_text(filters));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    // Both ".pdf" and "pdf" give the suffix "pdf". An empty extension sets no suffix, so names are
    // kept as typed.
    QString suffix = default_extension;
    if (suffix.startsWith(u'.'))
        suffix.remove(0, 1);
    if (!suffix.isEmpty())
        dialog.setDefaultSuffix(suffix);
    if (!initial_file.isEmpty())
        dialog.selectFile(initial_file);
    // A cancelled dialog and an accepted dialog with no selection both return absent.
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
    // ok tells a cancel apart from an accepted empty text. An accepted empty text comes back as an
    // empty value, not as absent.
    const QString text = QInputDialog::getText(parent, title, prompt, QLineEdit::Normal, QString(), &ok);
    if (!ok)
        return std::nullopt;
    return text;
}

// Minimum pixel width of the password prompt's label, so that a long wrapped message keeps a
// readable line length.
constexpr int PASSWORD_PROMPT_WIDTH = 420;

std::optional<QString> QtDialogs::ask_password(QWidget* parent, const QString& title, const QString& prompt)
{
    QInputDialog dialog(parent);
    dialog.setWindowTitle(title);
    dialog.setLabelText(prompt);
    dialog.setInputMode(QInputDialog::TextInput);
    dialog.setTextEchoMode(QLineEdit::Password);
    dialog.setOkButtonText(QStringLiteral("ОК"));
    dialog.setCancelButtonText(QStringLiteral("Отмена"));
    // A refusal before the prompt carries the server's whole sentence.
    if (auto* label = dialog.findChild<QLabel*>()) {
        label->setWordWrap(true);
        label->setMinimumWidth(PASSWORD_PROMPT_WIDTH);
    }
    if (auto* field = dialog.findChild<QLineEdit*>()) {
        // The object name and the accessible name let the field be found by name and read out by
        // assistive tools.
        field->setObjectName(QStringLiteral("password"));
        field->setAccessibleName(QStringLiteral("Пароль"));
    }
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    // As in ask_string, an accepted empty text is returned as an empty value, not as absent.
    return dialog.textValue();
}

}  // namespace veltrano::gui
