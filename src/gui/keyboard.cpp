/*
 * Installs one application-wide event filter that adds keyboard behaviour to every widget, and
 * offers a helper that places the first focus on a page. The filter sees every event of every
 * object before its target. On Polish it makes multi-line text areas pass Tab on to the next
 * widget. On key presses it turns plain Enter into a click on push and tool buttons, Ctrl+Tab into
 * a tab typed into an editable text area, and plain Escape into a click on the main window page's
 * visible, enabled "Назад". focus_first_field works apart from the filter, walking the page's
 * focus chain.
 */
#include "keyboard.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextEdit>
#include <QToolButton>

namespace veltrano::gui {

namespace {

// Removes every '&', so a label written with a mnemonic such as "&Назад" compares equal to its
// plain text.
QString plain_text_of(const QAbstractButton* button)
{
    QString text = button->text();
    text.remove(u'&');
    return text;
}

bool is_enter(const QKeyEvent* key)
{
    // Keypad Enter carries KeypadModifier. Masking it out lets keypad Enter count as plain Enter,
    // while Enter with Shift, Ctrl or Alt does not count.
    const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
    return (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && mods == Qt::NoModifier;
}

// True only for a QPlainTextEdit or QTextEdit that is not read-only. Line edits and all other
// widgets give false.
bool is_editable_text(const QWidget* widget)
{
    if (const auto* plain = qobject_cast<const QPlainTextEdit*>(widget))
        return !plain->isReadOnly();
    if (const auto* rich = qobject_cast<const QTextEdit*>(widget))
        return !rich->isReadOnly();
    return false;
}

// The text area the key event is for: the area itself or its viewport.
QWidget* text_area_of(QObject* watched)
{
    auto* widget = qobject_cast<QWidget*>(watched);
    // Checks the watched widget and then its parent, because key events for a text area may be
    // delivered to its viewport one level below. Deeper children or non-widget objects give null.
    for (int depth = 0; widget && depth < 2; ++depth, widget = widget->parentWidget())
        if (qobject_cast<QPlainTextEdit*>(widget) || qobject_cast<QTextEdit*>(widget))
            return widget;
    return nullptr;
}

void insert_tab(QWidget* area)
{
    // A widget that is neither text class is left untouched.
    if (auto* plain = qobject_cast<QPlainTextEdit*>(area))
        plain->insertPlainText(QStringLiteral("\t"));
    else if (auto* rich = qobject_cast<QTextEdit*>(area))
        rich->insertPlainText(QStringLiteral("\t"));
}

// The "Назад" of the page shown in the main window that holds widget.
QAbstractButton* back_button_for(const QWidget* widget)
{
    // Only a QMainWindow with a central widget has pages. Dialogs and other top-level windows give
    // null, so there the filter lets Escape pass to its target.
    const auto* root = qobject_cast<const QMainWindow*>(widget->window());
    if (!root || !root->centralWidget())
        return nullptr;
    // The first match in findChildren order wins. Visibility is judged against the window, so a
    // button in a hidden part of the page is passed over.
    for (QAbstractButton* button : root->centralWidget()->findChildren<QAbstractButton*>())
        if (plain_text_of(button) == QStringLiteral("Назад") && button->isVisibleTo(root) && button->isEnabled())
            return button;
    return nullptr;
}

// Parented to and installed on the application object, so it sees every event in the program.
// Returning true stops the event; false lets it go on to its target.
class KeyboardRules : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type()) {
        // Polish reaches each widget before it is first shown, so every text area made anywhere
        // gets this without its page doing it.
        case QEvent::Polish: make_tab_leave(watched); break;
        case QEvent::KeyPress: return key_pressed(watched, static_cast<QKeyEvent*>(event));
        default: break;
        }
        return false;
    }

private:
    static void make_tab_leave(QObject* watched)
    {
        if (auto* plain = qobject_cast<QPlainTextEdit*>(watched))
            plain->setTabChangesFocus(true);
        else if (auto* rich = qobject_cast<QTextEdit*>(watched))
            rich->setTabChangesFocus(true);
    }

    static bool key_pressed(QObject* watched, QKeyEvent* key)
    {
        auto* widget = qobject_cast<QWidget*>(watched);
        if (!widget)
            return false;
        // Enter is taken only for an enabled push or tool button. For any other widget, line edits
        // included, the key goes on as usual.
        if (is_enter(key)) {
            // Push and tool buttons answer Enter as they answer Space.
            auto* button = qobject_cast<QAbstractButton*>(widget);
            if (button && (qobject_cast<QPushButton*>(button) || qobject_cast<QToolButton*>(button)) &&
                button->isEnabled()) {
                // An auto-repeated Enter is consumed without a click, so holding the key presses
                // the button once.
                if (!key->isAutoRepeat())
                    button->click();
                return true;
            }
            return false;
        }
        // Exactly Ctrl with no other modifier. Because Polish made Tab move the focus, this is the
        // only way to type a tab, and read-only areas let the key pass.
        if (key->key() == Qt::Key_Tab && key->modifiers() == Qt::ControlModifier) {
            QWidget* area = text_area_of(watched);
            if (area && is_editable_text(area)) {
                insert_tab(area);
                return true;
            }
            return false;
        }
        // Escape is consumed only when a back button was found; otherwise it reaches its target
        // unchanged.
        if (key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier) {
            if (QAbstractButton* back = back_button_for(widget)) {
                back->click();
                return true;
            }
        }
        return false;
    }
};

// A field is an editable line edit or text area, a combo box or a spin box. Buttons and read-only
// edits are at most controls.
bool is_field(const QWidget* widget)
{
    if (const auto* line = qobject_cast<const QLineEdit*>(widget))
        return !line->isReadOnly();
    if (is_editable_text(widget))
        return true;
    return qobject_cast<const QComboBox*>(widget) || qobject_cast<const QAbstractSpinBox*>(widget);
}

// Matches what Tab would visit inside the page: a descendant that is enabled, visible within the
// page, and whose policy includes TabFocus (TabFocus or StrongFocus).
bool takes_tab_focus(const QWidget* widget, const QWidget* page)
{
    return page->isAncestorOf(widget) && widget->isEnabled() && widget->isVisibleTo(page) &&
           (widget->focusPolicy() & Qt::TabFocus) == Qt::TabFocus;
}

}  // namespace

void install_keyboard_rules()
{
    // The static pointer makes repeated calls do nothing. Before an application object exists, the
    // call returns without setting the pointer, so a later call can still install the filter.
    static KeyboardRules* rules = nullptr;
    if (rules || !qApp)
        return;
    rules = new KeyboardRules(qApp);
    qApp->installEventFilter(rules);
}

void focus_first_field(QWidget* page)
{
    if (!page)
        return;
    QWidget* first_control = nullptr;
    // Follows the focus chain from the widget after the page until it comes back round to the
    // page. The first field ends the search at once; otherwise the first control met gets the
    // focus. A page with neither leaves the focus where it was.
    for (QWidget* w = page->nextInFocusChain(); w && w != page; w = w->nextInFocusChain()) {
        if (!takes_tab_focus(w, page))
            continue;
        if (is_field(w)) {
            w->setFocus(Qt::OtherFocusReason);
            return;
        }
        if (!first_control)
            first_control = w;
    }
    if (first_control)
        first_control->setFocus(Qt::OtherFocusReason);
}

}  // namespace veltrano::gui
