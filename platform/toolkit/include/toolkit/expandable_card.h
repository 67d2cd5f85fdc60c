#pragma once

#include <QFrame>

#include <functional>

class QVBoxLayout;

namespace tk {

class IconLabel;
class ListEntry;

// A card with a title and subtitle that opens to show its content; it starts collapsed. The
// content can be built on the first expansion (setContentFactory) so that closed cards cost nothing.
class ExpandableCard : public QFrame {
    Q_OBJECT
public:
    ExpandableCard(const QString& title, const QString& subtitle = {}, QWidget* parent = nullptr);

    template <typename W> W* add(W* widget) {
        addWidget(widget);
        return widget;
    }
    void setContentFactory(std::function<void(ExpandableCard*)> factory);
    void setExpanded(bool expanded);
    bool isExpanded() const { return m_expanded; }
    ListEntry* header() const { return m_header; }

signals:
    void expandedChanged(bool expanded);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void addWidget(QWidget* widget);

    ListEntry* m_header;
    IconLabel* m_chevron;
    QWidget* m_content;
    QVBoxLayout* m_contentLayout;
    std::function<void(ExpandableCard*)> m_factory;
    bool m_expanded = false;
};

} // namespace tk
