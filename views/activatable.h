#pragma once
// Keyboard and screen-reader access to a control that acts on a click (an image button, a link
// label). The control takes the focus from Tab (never from the mouse, so a mouse user sees no
// change), acts on Return, Enter or Space, draws a focus frame while the keyboard has put the
// focus on it, and shows to accessibility tools as a named button or link whose "press" action
// does what the click does.

#include <QAccessible>
#include <QObject>
#include <QString>
#include <functional>

class QPainter;
class QWidget;

class Activatable : public QObject {
    Q_OBJECT
public:
    // Owned by the control. An empty name stands for the control's own text (a label's caption).
    Activatable(QWidget* control, QAccessible::Role role, const QString& name,
                std::function<void()> activate);
    // A name worked out whenever a tool asks, for a control whose values change.
    Activatable(QWidget* control, QAccessible::Role role, std::function<QString()> name,
                std::function<void()> activate);

    // The control's Activatable, or nullptr for a control without one.
    static Activatable* Of(const QObject* control);

    QAccessible::Role role() const { return m_role; }
    QString name() const;
    void activate();
    // True while the control has the focus and got it from the keyboard.
    bool showsFocusFrame() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* m_control;
    QAccessible::Role m_role;
    std::function<QString()> m_name;
    std::function<void()> m_activate;
    bool m_focusFromKeyboard = false;
};

// The dotted frame of a control that has the keyboard's focus, just inside its edges.
void DrawFocusFrame(QPainter& painter, const QWidget& control);
