#include <toolkit/accessibility.h>
#include <toolkit/card.h>
#include <toolkit/circular_progress.h>
#include <toolkit/linear_progress.h>
#include <toolkit/list_entry.h>
#include <toolkit/navigation_bar.h>
#include <toolkit/snack_area.h>

#include <QAccessible>
#include <QAccessibleWidget>
#include <QLabel>

namespace tk {

namespace {

// A widget whose name is the text of its labels (a clickable card holds an entry or labels).
QString textOf(const QWidget* w) {
    if (!w->accessibleName().isEmpty())
        return w->accessibleName();
    QStringList parts;
    for (const QWidget* child : w->findChildren<QWidget*>())
        if (child->isVisibleTo(w)) {
            if (auto* entry = qobject_cast<const ListEntry*>(child);
                entry && !entry->accessibleName().isEmpty())
                return entry->accessibleName();
            if (auto* label = qobject_cast<const QLabel*>(child); label && !label->text().isEmpty())
                parts << label->text();
        }
    return parts.join(u' ');
}

class AccessibleButton : public QAccessibleWidget {
public:
    explicit AccessibleButton(QWidget* w) : QAccessibleWidget(w, QAccessible::Button) {}
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name)
            return textOf(widget());
        return QAccessibleWidget::text(t);
    }
};

// One destination of the bottom bar.
class AccessibleDestination : public QAccessibleInterface {
public:
    AccessibleDestination(NavigationBar* bar, int index) : m_bar(bar), m_index(index) {}
    bool isValid() const override { return m_bar; }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return m_bar->window()->windowHandle(); }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(m_bar); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QString text(QAccessible::Text t) const override {
        return t == QAccessible::Name ? m_bar->label(m_index) : QString();
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override {
        const QRect r = m_bar->destinationRect(m_index);
        return QRect(m_bar->mapToGlobal(r.topLeft()), r.size());
    }
    QAccessible::Role role() const override { return QAccessible::PageTab; }
    QAccessible::State state() const override {
        QAccessible::State s;
        s.selectable = true;
        s.selected = m_bar->currentIndex() == m_index;
        s.checkable = true;
        s.checked = s.selected;
        s.disabled = !m_bar->isEnabled();
        return s;
    }

private:
    QPointer<NavigationBar> m_bar;
    int m_index;
};

class AccessibleNavigationBar : public QAccessibleWidget {
public:
    explicit AccessibleNavigationBar(NavigationBar* bar)
        : QAccessibleWidget(bar, QAccessible::PageTabList, QStringLiteral("Navigation")) {}
    ~AccessibleNavigationBar() override {
        for (QAccessible::Id id : std::as_const(m_children))
            QAccessible::deleteAccessibleInterface(id);
    }
    NavigationBar* bar() const { return static_cast<NavigationBar*>(widget()); }
    int childCount() const override { return bar()->count(); }
    QAccessibleInterface* child(int index) const override {
        if (index < 0 || index >= bar()->count())
            return nullptr;
        if (!m_children.contains(index)) {
            auto* node = new AccessibleDestination(bar(), index);
            m_children.insert(index, QAccessible::registerAccessibleInterface(node));
        }
        return QAccessible::accessibleInterface(m_children.value(index));
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        for (auto it = m_children.cbegin(); it != m_children.cend(); ++it)
            if (QAccessible::accessibleInterface(it.value()) == child)
                return it.key();
        return -1;
    }

private:
    mutable QHash<int, QAccessible::Id> m_children;
};

// Progress as a value from 0 to 100; an indeterminate one has 0 as both bounds.
template <typename Progress>
class AccessibleProgress : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit AccessibleProgress(Progress* w) : QAccessibleWidget(w, QAccessible::ProgressBar) {}
    void* interface_cast(QAccessible::InterfaceType type) override {
        return type == QAccessible::ValueInterface ? static_cast<QAccessibleValueInterface*>(this)
                                                   : QAccessibleWidget::interface_cast(type);
    }
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Value)
            return determinate() ? QString::number(percent()) + QStringLiteral(" %") : QString();
        if (t == QAccessible::Name && widget()->accessibleName().isEmpty())
            return QStringLiteral("Progression");
        return QAccessibleWidget::text(t);
    }
    QVariant currentValue() const override { return determinate() ? percent() : 0; }
    void setCurrentValue(const QVariant&) override {}
    QVariant maximumValue() const override { return determinate() ? 100 : 0; }
    QVariant minimumValue() const override { return 0; }
    QVariant minimumStepSize() const override { return 1; }

private:
    Progress* progress() const { return static_cast<Progress*>(widget()); }
    bool determinate() const { return progress()->value() >= 0; }
    int percent() const { return qRound(qBound(0.0, progress()->value(), 1.0) * 100); }
};

class AccessibleSnacks : public QAccessibleWidget {
public:
    explicit AccessibleSnacks(SnackArea* area) : QAccessibleWidget(area, QAccessible::AlertMessage) {}
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name)
            return static_cast<SnackArea*>(widget())->currentText();
        return QAccessibleWidget::text(t);
    }
};

QAccessibleInterface* factory(const QString& className, QObject* object) {
    auto* w = qobject_cast<QWidget*>(object);
    if (!w)
        return nullptr;
    if (className == QLatin1String("tk::ListEntry"))
        return new AccessibleButton(w);
    if (className == QLatin1String("tk::Card") && (w->focusPolicy() & Qt::TabFocus))
        return new AccessibleButton(w);
    if (className == QLatin1String("tk::NavigationBar"))
        return new AccessibleNavigationBar(static_cast<NavigationBar*>(w));
    if (className == QLatin1String("tk::LinearProgress"))
        return new AccessibleProgress<LinearProgress>(static_cast<LinearProgress*>(w));
    if (className == QLatin1String("tk::CircularProgress"))
        return new AccessibleProgress<CircularProgress>(static_cast<CircularProgress*>(w));
    if (className == QLatin1String("tk::SnackArea"))
        return new AccessibleSnacks(static_cast<SnackArea*>(w));
    return nullptr;
}

} // namespace

void installAccessibility() {
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    QAccessible::installFactory(factory);
}

} // namespace tk
