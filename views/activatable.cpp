/*
 * Gives a click-driven control keyboard and accessibility behaviour through an Activatable child
 * object, which Of() finds again by its object name. The first constructor call registers a
 * factory. Through it, every widget with such a child gets an AccessibleActivatable that reports
 * the child's role and name and maps a "press" action to activate(). An event filter on the
 * control turns plain Return, Enter or Space into activate(). It also records whether the focus
 * came from Tab, which showsFocusFrame() reports so the control's painting can call
 * DrawFocusFrame.
 */
#include "views/activatable.h"

#include <QAccessibleWidget>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPen>
#include <QWidget>

namespace {

// What accessibility tools see of an activatable control: its role, its name and a press.
class AccessibleActivatable : public QAccessibleWidget {
public:
    AccessibleActivatable(QWidget* control, const Activatable& activatable)
        : QAccessibleWidget(control, activatable.role()) {}

    // The name is looked up again on every call, so a name function sees the control's current
    // values; every other text kind comes from the base class.
    QString text(QAccessible::Text kind) const override {
        if (kind == QAccessible::Name)
            if (const Activatable* activatable = Activatable::Of(widget()))
                return activatable->name();
        return QAccessibleWidget::text(kind);
    }

    QStringList actionNames() const override {
        // The press action is listed ahead of the base class's actions.
        return QStringList{pressAction()} + QAccessibleWidget::actionNames();
    }

    QStringList keyBindingsForAction(const QString& action) const override {
        if (action == pressAction())
            return {QStringLiteral("Return"), QStringLiteral("Space")};
        return QAccessibleWidget::keyBindingsForAction(action);
    }

    void doAction(const QString& action) override {
        if (action == pressAction()) {
            // If the control no longer has an Activatable, the press does nothing and is still not
            // passed to the base class.
            if (Activatable* activatable = Activatable::Of(widget()))
                activatable->activate();
            return;
        }
        QAccessibleWidget::doAction(action);
    }
};

QAccessibleInterface* ActivatableInterface(const QString&, QObject* object) {
    const Activatable* activatable = Activatable::Of(object);
    // Returning nullptr leaves objects without an Activatable to other factories or Qt's default
    // interface.
    if (!activatable || !object->isWidgetType())
        return nullptr;
    return new AccessibleActivatable(static_cast<QWidget*>(object), *activatable);
}

}  // namespace

Activatable::Activatable(QWidget* control, QAccessible::Role role, const QString& name,
                         std::function<void()> activate)
    : Activatable(control, role, std::function<QString()>([name] { return name; }),
                  std::move(activate)) {}

Activatable::Activatable(QWidget* control, QAccessible::Role role, std::function<QString()> name,
                         std::function<void()> activate)
    : QObject(control),
      m_control(control),
      m_role(role),
      m_name(std::move(name)),
      m_activate(std::move(activate)) {
    // Qt asks the factories whenever a tool looks at a control; one registration serves all.
    static const bool installed = [] {
        QAccessible::installFactory(ActivatableInterface);
        return true;
    }();
    (void)installed;
    // Of() finds this object by exactly this name among the control's direct children, so renaming
    // it breaks every lookup.
    setObjectName(QStringLiteral("activatable"));
    // Tab focus only, so a mouse click never moves the focus to the control.
    control->setFocusPolicy(Qt::TabFocus);
    control->installEventFilter(this);
}

Activatable* Activatable::Of(const QObject* control) {
    return control ? control->findChild<Activatable*>(QStringLiteral("activatable"),
                                                      Qt::FindDirectChildrenOnly)
                   : nullptr;
}

QString Activatable::name() const {
    // An empty result from the name function falls through to a QLabel's caption; any other
    // control then gets an empty name.
    if (QString name = m_name ? m_name() : QString(); !name.isEmpty())
        return name;
    if (const auto* label = qobject_cast<const QLabel*>(m_control))
        return label->text();
    return QString();
}

void Activatable::activate() {
    if (m_activate)
        m_activate();
}

bool Activatable::showsFocusFrame() const {
    return m_focusFromKeyboard && m_control->hasFocus();
}

bool Activatable::eventFilter(QObject* watched, QEvent* event) {
    if (watched != m_control)
        return false;
    switch (event->type()) {
        case QEvent::KeyPress: {
            const auto* key = static_cast<QKeyEvent*>(event);
            // The keypad modifier is masked so keypad Enter still counts, while Shift+Space and
            // similar combinations pass through untouched.
            const bool plain = (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
            if (plain && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter ||
                          key->key() == Qt::Key_Space)) {
                // Auto-repeats are swallowed without acting, so holding Return down activates
                // once.
                if (!key->isAutoRepeat())
                    activate();
                return true;
            }
            return false;
        }
        case QEvent::FocusIn: {
            // Focus given with the window's activation is no keyboard step: no frame until one.
            const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
            // Any other reason, such as a mouse click or the window's activation, clears the flag.
            m_focusFromKeyboard = reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason;
            // Repaints so the control's paint code can draw or drop the frame.
            m_control->update();
            return false;
        }
        case QEvent::FocusOut:
            m_focusFromKeyboard = false;
            m_control->update();
            return false;
        default:
            return false;
    }
}

void DrawFocusFrame(QPainter& painter, const QWidget& control) {
    painter.save();
    QPen pen(control.palette().color(QPalette::Highlight), 1, Qt::DotLine);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // Shrinking by one pixel keeps the 1-px pen inside rect(): on a 100x40 control the frame runs
    // from (0,0) to (99,39).
    painter.drawRect(control.rect().adjusted(0, 0, -1, -1));
    painter.restore();
}
