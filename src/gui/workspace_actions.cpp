/*
 * Builds the workspace's commands as QActions and shows them twice: in a menu bar, and in a
 * toolbar frame of push buttons that trigger the actions and mirror their enabled state. The
 * toolbar keeps its equal-width buttons in a grid, with compact buttons in columns to their right.
 * On every resize it first decides whether the compact buttons keep their text, then picks the
 * fewest rows in which each equal button's text fits, and drops only the icons that no longer fit
 * beside it. An application-wide key filter tied to the page triggers the new-experiment action on
 * Ctrl+N, but not while Shift or Caps Lock is on.
 */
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

// The toolbar text becomes the icon text that the toolbar buttons show, so a menu text carrying a
// tab and key name can still give a short button label.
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
    // A missing key gives a null pixmap, which the toolbar treats as a button without an icon.
    return it != icons.end() ? it->second : QPixmap();
}

// The image with transparent room at its right, which keeps a styled
// button's text off its icon.
QPixmap with_gap(const QPixmap& image, int gap)
{
    if (image.isNull())
        return image;
    // Same height, wider by the gap, with the image at the left edge; for example, a 16×16 icon
    // with a gap of 4 becomes 20×16.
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
        QPushButton* button = action_button(action, icon);
        button->setObjectName(QStringLiteral("ToolbarButton"));
        // Buttons whose text cannot widen their column keep the widths equal.
        button->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        buttons_.push_back(button);
        // Resetting columns_ defeats arrange's early return, so each new button relays the grid
        // with all equal buttons in one row.
        columns_ = 0;
        arrange(int(buttons_.size()));
    }

    // A button after the equal ones, as narrow as its content: with its text
    // where the equal buttons still hold theirs in one row beside it, else its
    // icon alone.
    void add_compact_button(QAction* action, const QPixmap& icon, const QString& name)
    {
        QPushButton* button = action_button(action, icon);
        button->setObjectName(name);
        button->setAccessibleName(action->iconText());
        button->setToolTip(action->iconText());
        button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        compact_.push_back({button, action->iconText()});
        set_compact_text(compact_.back(), true);
        // Keeps the column count last chosen, or all equal buttons in one row if none has been
        // chosen yet; the reset then forces arrange to place the new compact button.
        const int columns = columns_ > 0 ? columns_ : int(buttons_.size());
        columns_ = 0;
        arrange(columns);
    }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QFrame::resizeEvent(event);
        // Compact buttons first: share_for reads their fixed widths, so fit_icons must see the
        // widths that fit_compact has just set.
        fit_compact();
        fit_icons();
    }

private:
    // The allowance added to each text's advance in every width estimate below.
    static constexpr int PADDING = 2 * 6 + 4;

    // A styled button that triggers the action and follows its enabled state.
    QPushButton* action_button(QAction* action, const QPixmap& icon)
    {
        auto* button = new QPushButton(action->iconText(), this);
        button->setProperty("style", QStringLiteral("ToolbarButton"));
        button->setFont(arial(11));
        button->setCursor(Qt::PointingHandCursor);
        const QPixmap image = with_gap(icon, 4);
        set_button_icon(button, image);
        // The padded image is kept on the button, so an icon removed for lack of room can be set
        // back later.
        button->setProperty("toolbar_icon", image);
        connect(button, &QPushButton::clicked, action, &QAction::trigger);
        // enabledChanged fires only on a change, so the current state is copied first;
        // compare_spectra starts disabled, and its button does too.
        button->setEnabled(action->isEnabled());
        connect(action, &QAction::enabledChanged, button, &QPushButton::setEnabled);
        return button;
    }

    struct Compact {
        QPushButton* button;
        QString text;
    };

    // The room of the equal buttons: the width without the compact ones.
    int share_for(int columns, int compact_width) const
    {
        const auto* grid = static_cast<const QGridLayout*>(layout());
        const QMargins margins = grid->contentsMargins();
        // Example: a width of 1000, margins of 2 and 2, 8 columns with spacing 4 and 100 px of
        // compact buttons give (1000 - 4 - 28 - 100) / 8 = 108 px per column; integer division
        // drops the half.
        return (width() - margins.left() - margins.right() - (columns - 1) * grid->horizontalSpacing() -
                compact_width) /
               columns;
    }
    int share_for(int columns) const
    {
        int compact_width = 0;
        for (const Compact& c : compact_)
            compact_width += c.button->maximumWidth() + layout()->spacing();
        return share_for(columns, compact_width);
    }

    static int compact_width_for(const Compact& c, bool with_text)
    {
        const QPixmap image = c.button->property("toolbar_icon").value<QPixmap>();
        const int icon = image.isNull() ? 0 : image.width();
        // With text, the width is the text advance plus the icon plus PADDING; icon only, it is
        // the icon width plus 8. A button with a null image is always measured with its text.
        return with_text || image.isNull() ? c.button->fontMetrics().horizontalAdvance(c.text) + icon + PADDING
                                           : icon + 8;
    }

    static void set_compact_text(const Compact& c, bool with_text)
    {
        const QPixmap image = c.button->property("toolbar_icon").value<QPixmap>();
        // A compact button without an icon keeps its text even when asked to drop it, so it is
        // never left blank.
        const bool shows_text = with_text || image.isNull();
        c.button->setText(shows_text ? c.text : QString());
        c.button->setFixedWidth(compact_width_for(c, shows_text));
    }

    int longest_text() const
    {
        int longest = 0;
        for (QPushButton* button : buttons_)
            longest = std::max(longest, button->fontMetrics().horizontalAdvance(button->text()) + PADDING);
        return longest;
    }

    // The compact buttons keep their texts while the equal buttons still fit in one row beside them.
    void fit_compact()
    {
        if (compact_.empty() || buttons_.empty() || width() <= 0)
            return;
        int with_text = 0;
        for (const Compact& c : compact_)
            with_text += compact_width_for(c, true) + layout()->spacing();
        // Tested against all equal buttons in one row, whatever arrangement is current.
        const bool text = share_for(int(buttons_.size()), with_text) >= longest_text();
        for (const Compact& c : compact_)
            set_compact_text(c, text);
    }

    static int icon_width(const QPushButton* button)
    {
        const QPixmap image = button->property("toolbar_icon").value<QPixmap>();
        return image.isNull() ? 0 : image.width();
    }

    // The buttons in rows of equal columns, row by row.
    void arrange(int columns)
    {
        // Callers reset columns_ to force a relayout; an unchanged count means the grid is already
        // right.
        if (columns == columns_)
            return;
        columns_ = columns;
        auto* grid = static_cast<QGridLayout*>(layout());
        for (QPushButton* button : buttons_)
            grid->removeWidget(button);
        for (const Compact& c : compact_)
            grid->removeWidget(c.button);
        const int count = int(buttons_.size());
        for (int i = 0; i < count; ++i)
            grid->addWidget(buttons_[std::size_t(i)], i / columns, i % columns);
        // Ceiling division, with at least one row: 8 buttons in 3 columns give rows of 3, 3 and 2,
        // and each compact button spans all three rows in its own column after them.
        const int rows = std::max(1, (count + columns - 1) / columns);
        for (std::size_t i = 0; i < compact_.size(); ++i)
            grid->addWidget(compact_[i].button, 0, columns + int(i), rows, 1, Qt::AlignTop);
        // The grid keeps columns left over from a wider layout, so those are reset too: only the
        // equal columns stretch, and no minimum width remains.
        for (int c = 0; c < std::max(count, grid->columnCount()); ++c) {
            grid->setColumnStretch(c, c < columns ? 1 : 0);
            grid->setColumnMinimumWidth(c, 0);
        }
        grid->setVerticalSpacing(2);
    }

    // Every text stays whole: in one row while the equal shares hold the
    // longest text, else in as few rows as do; an icon is dropped only from a
    // button whose share cannot hold it beside its text.
    void fit_icons()
    {
        const int count = int(buttons_.size());
        if (count == 0 || width() <= 0)
            return;
        const int longest = longest_text();
        int columns = count;
        // Fewest rows first: the column count drops until each share holds the longest text, or
        // until one column is left.
        while (columns > 1 && share_for(columns) < longest)
            --columns;
        const int rows = (count + columns - 1) / columns;
        // Rebalances the rows: if 5 columns fit 8 buttons, then rows = 2 and the grid gets 4
        // columns, giving rows of 4 and 4 rather than 5 and 3.
        arrange((count + rows - 1) / rows);
        const int share = share_for(columns_);
        for (QPushButton* button : buttons_) {
            const QPixmap image = button->property("toolbar_icon").value<QPixmap>();
            if (image.isNull())
                continue;
            // An icon stays only where the share holds text, PADDING and icon together; a removed
            // icon comes back from the stored image once the share grows again.
            const bool fits = share >=
                              button->fontMetrics().horizontalAdvance(button->text()) + PADDING + icon_width(button);
            if (fits && button->icon().isNull())
                set_button_icon(button, image);
            else if (!fits && !button->icon().isNull())
                button->setIcon(QIcon());
        }
    }

    int columns_ = 0;
    std::vector<QPushButton*> buttons_;
    std::vector<Compact> compact_;
};

// Caps Lock turns n into N, which Ctrl+N does not answer to.
bool caps_lock_on(const QKeyEvent* key)
{
#ifdef _WIN32
    (void)key;
    // The low bit of GetKeyState is the toggle state, which the key event itself is not asked for
    // here.
    return (GetKeyState(VK_CAPITAL) & 1) != 0;
#else
    static const bool xcb = QGuiApplication::platformName() == QLatin1String("xcb");
    constexpr quint32 X11_LOCK_MASK = 0x2;
    // The native modifiers are read as X11 state bits only on the xcb platform; elsewhere Caps
    // Lock counts as off.
    return xcb && (key->nativeModifiers() & X11_LOCK_MASK) != 0;
#endif
}

bool is_new_experiment_key(const QKeyEvent* key)
{
    if (key->key() != Qt::Key_N)
        return false;
    const Qt::KeyboardModifiers mods = key->modifiers();
    // Other modifiers, such as Alt, do not stop the match; only a missing Ctrl or a held Shift
    // does.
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
        // Only presses delivered to a widget of the root window count, and only while this page is
        // still the root's central widget, which clear_root takes out before deleting it.
        if (!widget || widget->window() != root_ || root_->centralWidget() != page_ ||
            !is_new_experiment_key(static_cast<QKeyEvent*>(event)))
            return false;
        action_->trigger();
        // Consumed, so the focused widget does not also receive the key.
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
    a.compare_spectra = make_action(owner, QStringLiteral("Сравнить спектры"));
    // Starts disabled; the toolbar's compare button copies this state and follows later changes.
    a.compare_spectra->setEnabled(false);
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

    // Edit, delete and return-to-menu appear only on the toolbar; exit, backup, journal and about
    // appear only in the menus.
    QMenu* report = add_menu(QStringLiteral("Отчёт"));
    report->addAction(actions.generate_pdf);
    report->addAction(actions.generate_docx);

    QMenu* view = add_menu(QStringLiteral("Вид"));
    view->addAction(actions.show_calendar);
    view->addAction(actions.compare_spectra);
    add_menu(QStringLiteral("Справка"))->addAction(actions.show_about);
    return menubar;
}

QFrame* create_toolbar(const WorkspaceActions& actions, const IconSet& icons, QWidget* parent)
{
    auto* toolbar = new Toolbar(parent);
    // The order of this array is the left-to-right, row-by-row order of the equal buttons.
    const std::pair<QAction*, const char*> buttons[Toolbar::BUTTONS] = {
        {actions.new_experiment, "add"},     {actions.import_spectrometer_data, "import"},
        {actions.edit_experiment, "edit"},   {actions.delete_experiment, "delete"},
        {actions.generate_pdf, "pdf"},       {actions.generate_docx, "docs"},
        {actions.show_calendar, "calendar"}, {actions.return_to_menu, "exit"},
    };
    for (const auto& [action, icon] : buttons)
        toolbar->add_button(action, icon_of(icons, icon));
    // Added after all eight buttons, so add_compact_button keeps the column count reached by then
    // and puts the compact button in the column after them.
    toolbar->add_compact_button(actions.compare_spectra, icon_of(icons, "compare"), QStringLiteral("CompareButton"));
    return toolbar;
}

void watch_new_experiment_key(QAction* new_experiment, QWidget* page, QMainWindow* root)
{
    // The filter is parented to the page and goes with it; until then it sees every key press of
    // the application.
    qApp->installEventFilter(new NewExperimentKey(new_experiment, page, root));
}

}  // namespace veltrano::gui
