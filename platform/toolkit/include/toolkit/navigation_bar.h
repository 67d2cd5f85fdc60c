#pragma once

#include <QList>
#include <QWidget>

namespace tk {

// The bar of destinations at the bottom of a page. Choosing a destination emits
// destinationSelected, also when it is already the current one.
class NavigationBar : public QWidget {
    Q_OBJECT
public:
    explicit NavigationBar(QWidget* parent = nullptr);

    int addDestination(const QString& icon, const QString& label);
    void setCurrentIndex(int index);
    int currentIndex() const { return m_current; }
    int count() const { return int(m_items.size()); }
    QString label(int index) const {
        return index >= 0 && index < m_items.size() ? m_items[index].label : QString();
    }
    // Where a destination is drawn, in the bar's coordinates.
    QRect destinationRect(int index) const { return itemRect(index); }
    void select(int index);

    QSize sizeHint() const override;

signals:
    void destinationSelected(int index);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QRect itemRect(int index) const;
    struct Item {
        QString icon;
        QString label;
    };
    QList<Item> m_items;
    int m_current = 0;
    int m_focus = 0;
};

} // namespace tk
