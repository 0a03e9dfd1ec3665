#include "workspace_actions.h"

#include "workspace_style.h"

#include <QAction>
#include <QFrame>
#include <QGridLayout>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPushButton>

#include <algorithm>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif

namespace veltrano::gui {

namespace {

using workspace_style::arial;

QAction* make_action(QObject* owner, const QString& text, const QString& toolbar_text = QString())
{
    auto* action = new QAction(text, owner);
    if (!toolbar_text.isEmpty())
        action->setIconText(toolbar_text);
    return action;
}

QPixmap icon_of(const IconSet& icons, const char* key)
{
    const auto it = icons.find(QString::fromLatin1(key));
    return it != icons.end() ? it->second : QPixmap();
}

// The image with transparent room at its right, which keeps a styled
// button's text off its icon.
QPixmap with_gap(const QPixmap& image, int gap)
{
    if (image.isNull())
        return image;
    QPixmap padded(image.width() + gap, image.height());
    padded.fill(Qt::transparent);
    QPainter painter(&padded);
    painter.drawPixmap(0, 0, image);
    return padded;
}

class Toolbar : public QFrame {
public:
    static constexpr int BUTTONS = 8;

    explicit Toolbar(QWidget* parent) : QFrame(parent)
    {
        setObjectName(QStringLiteral("Toolbar"));
        auto* grid = new QGridLayout(this);
        grid->setContentsMargins(2, 2, 2, 2);
        grid->setHorizontalSpacing(4);  // 2 pixels on either side of each button
        grid->setVerticalSpacing(0);
    }

    void add_button(QAction* action, const QPixmap& icon)
    {
        // One uniform group: equal stretch, equal minimum, and buttons whose text
        // cannot widen their column, so the eight widths stay equal at any size.
        constexpr int UNIFORM_MIN_WIDTH = 48;
        auto* button = new QPushButton(action->iconText(), this);
        button->setObjectName(QStringLiteral("ToolbarButton"));
        button->setProperty("style", QStringLiteral("ToolbarButton"));
        button->setFont(arial(11));
        button->setCursor(Qt::PointingHandCursor);
        button->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        const QPixmap image = with_gap(icon, 4);
        set_button_icon(button, image);
        button->setProperty("toolbar_icon", image);
        connect(button, &QPushButton::clicked, action, &QAction::trigger);
        auto* grid = static_cast<QGridLayout*>(layout());
        const int column = int(buttons_.size());
        grid->addWidget(button, 0, column);
        grid->setColumnStretch(column, 1);
        grid->setColumnMinimumWidth(column, UNIFORM_MIN_WIDTH);
        buttons_.push_back(button);
    }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QFrame::resizeEvent(event);
        fit_icons();
    }

private:
    // Where the equal shares are too narrow for icon and text, the buttons
    // show their texts alone rather than cut them.
    void fit_icons()
    {
        const auto* grid = static_cast<QGridLayout*>(layout());
        const QMargins margins = grid->contentsMargins();
        const int share = (width() - margins.left() - margins.right() - (BUTTONS - 1) * grid->horizontalSpacing()) /
                          BUTTONS;
        constexpr int PADDING = 2 * 6 + 4;
        int needed = 0;
        for (QPushButton* button : buttons_) {
            const QPixmap image = button->property("toolbar_icon").value<QPixmap>();
            const int icon_width = image.isNull() ? 0 : image.width();
            needed = std::max(needed, button->fontMetrics().horizontalAdvance(button->text()) + icon_width + PADDING);
        }
        const bool with_icons = share >= needed;
        for (QPushButton* button : buttons_) {
            const QPixmap image = button->property("toolbar_icon").value<QPixmap>();
            if (image.isNull())
                continue;
            if (with_icons && button->icon().isNull())
                set_button_icon(button, image);
            else if (!with_icons && !button->icon().isNull())
                button->setIcon(QIcon());
        }
    }

    std::vector<QPushButton*> buttons_;
};

// Caps Lock turns n into N, which Ctrl+N does not answer to.
bool caps_lock_on(const QKeyEvent* key)
{
#ifdef _WIN32
    (void)key;
    return (GetKeyState(VK_CAPITAL) & 1) != 0;
#else
    static const bool xcb = QGuiApplication::platformName() == QLatin1String("xcb");
    constexpr quint32 X11_LOCK_MASK = 0x2;
    return xcb && (key->nativeModifiers() & X11_LOCK_MASK) != 0;
#endif
}

bool is_new_experiment_key(const QKeyEvent* key)
{
    if (key->key() != Qt::Key_N)
        return false;
    const Qt::KeyboardModifiers mods = key->modifiers();
    if (!(mods & Qt::ControlModifier) || (mods & Qt::ShiftModifier))
        return false;
    return !caps_lock_on(key);
}

// Watches every key press of the application for the page: a shortcut could
// not tell n from N.
class NewExperimentKey : public QObject {
public:
    NewExperimentKey(QAction* action, QWidget* page, QMainWindow* root)
        : QObject(page), action_(action), page_(page), root_(root)
    {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::KeyPress)
            return false;
        const auto* widget = qobject_cast<QWidget*>(watched);
        if (!widget || widget->window() != root_ || root_->centralWidget() != page_ ||
            !is_new_experiment_key(static_cast<QKeyEvent*>(event)))
            return false;
        action_->trigger();
        return true;
    }

private:
    QAction* action_;
    QWidget* page_;
    QMainWindow* root_;
};

}  // namespace

WorkspaceActions create_workspace_actions(QObject* owner)
{
    WorkspaceActions a;
    // The accelerator is only shown here: the key itself is watched by the page,
    // which tells n from N.
    a.new_experiment = make_action(owner, QStringLiteral("Новый эксперимент\tCtrl+N"),
                                   QStringLiteral("Новый эксперимент"));
    a.import_spectrometer_data = make_action(owner, QStringLiteral("Импорт данных спектрометра"),
                                             QStringLiteral("Импорт данных"));
    a.edit_experiment = make_action(owner, QStringLiteral("Редактировать"));
    a.delete_experiment = make_action(owner, QStringLiteral("Удалить"));
    a.generate_pdf = make_action(owner, QStringLiteral("Создать PDF"));
    a.generate_docx = make_action(owner, QStringLiteral("Создать DOCX"));
    a.show_calendar = make_action(owner, QStringLiteral("Календарь"));
    a.return_to_menu = make_action(owner, QStringLiteral("Выход в меню"));
    a.exit = make_action(owner, QStringLiteral("Выход"));
    a.show_about = make_action(owner, QStringLiteral("О программе"));
    a.backup = make_action(owner, QStringLiteral("Резервная копия…"));
    a.choose_journal = make_action(owner, QStringLiteral("Журнал…"));
    return a;
}

QMenuBar* create_menu_bar(const WorkspaceActions& actions, QWidget* parent)
{
    auto* menubar = new QMenuBar(parent);
    menubar->setObjectName(QStringLiteral("menubar"));
    menubar->setFont(arial(11));
    auto add_menu = [menubar](const QString& title) {
        QMenu* menu = menubar->addMenu(title);
        menu->setFont(arial(11));
        menu->setTearOffEnabled(false);
        return menu;
    };

    QMenu* file = add_menu(QStringLiteral("Файл"));
    file->addAction(actions.new_experiment);
    file->addAction(actions.import_spectrometer_data);
    file->addSeparator();
    file->addAction(actions.exit);
    file->addSeparator();
    file->addAction(actions.backup);
    file->addAction(actions.choose_journal);

    QMenu* report = add_menu(QStringLiteral("Отчёт"));
    report->addAction(actions.generate_pdf);
    report->addAction(actions.generate_docx);

    add_menu(QStringLiteral("Вид"))->addAction(actions.show_calendar);
    add_menu(QStringLiteral("Справка"))->addAction(actions.show_about);
    return menubar;
}

QFrame* create_toolbar(const WorkspaceActions& actions, const IconSet& icons, QWidget* parent)
{
    auto* toolbar = new Toolbar(parent);
    const std::pair<QAction*, const char*> buttons[Toolbar::BUTTONS] = {
        {actions.new_experiment, "add"},     {actions.import_spectrometer_data, "import"},
        {actions.edit_experiment, "edit"},   {actions.delete_experiment, "delete"},
        {actions.generate_pdf, "pdf"},       {actions.generate_docx, "docs"},
        {actions.show_calendar, "calendar"}, {actions.return_to_menu, "exit"},
    };
    for (const auto& [action, icon] : buttons)
        toolbar->add_button(action, icon_of(icons, icon));
    return toolbar;
}

void watch_new_experiment_key(QAction* new_experiment, QWidget* page, QMainWindow* root)
{
    qApp->installEventFilter(new NewExperimentKey(new_experiment, page, root));
}

}  // namespace veltrano::gui
