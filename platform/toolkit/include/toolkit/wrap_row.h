#pragma once

#include <QLayout>
#include <QList>

namespace tk {

// A header line that never clips: its first item (a title) on the left and the others (buttons)
// packed on the right while they all fit on one line; when they do not, the title takes a line of
// its own and the buttons follow on as many lines as they need, left-aligned.
//
//     auto* row = new tk::WrapRow(header);
//     row->addWidget(title);
//     row->addWidget(manage);   // ...
class WrapRow : public QLayout {
    Q_OBJECT
public:
    explicit WrapRow(QWidget* parent = nullptr);
    ~WrapRow() override;

    void addItem(QLayoutItem* item) override;
    int count() const override { return int(m_items.size()); }
    QLayoutItem* itemAt(int index) const override { return m_items.value(index); }
    QLayoutItem* takeAt(int index) override;
    Qt::Orientations expandingDirections() const override { return Qt::Horizontal; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect& rect) override;

private:
    // Lays the items out in `rect` (moving them when `apply`), returns the height used.
    int arrange(const QRect& rect, bool apply) const;

    QList<QLayoutItem*> m_items;
};

} // namespace tk
