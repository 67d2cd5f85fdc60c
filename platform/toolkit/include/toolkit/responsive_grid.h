#pragma once

#include <QWidget>

namespace tk {

// A grid of equal cells whose column count and cell aspect ratio (width / height) change at a width
// breakpoint: `narrowColumns` at `narrowAspect` below it, `wideColumns` at `wideAspect` from it.
class ResponsiveGrid : public QWidget {
    Q_OBJECT
public:
    explicit ResponsiveGrid(QWidget* parent = nullptr);

    void setColumns(int narrowColumns, double narrowAspect, int wideColumns, double wideAspect,
                    int breakpoint = 900);
    template <typename W> W* add(W* widget) {
        addWidget(widget);
        return widget;
    }
    int columnsForWidth(int width) const;
    double aspectForWidth(int width) const;
    int columnCount() const { return columnsForWidth(width()); }
    void setSpacing(int spacing);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;

private:
    void addWidget(QWidget* widget);
    void arrange();

    QList<QWidget*> m_items;
    int m_narrowColumns = 2;
    double m_narrowAspect = 1.55;
    int m_wideColumns = 3;
    double m_wideAspect = 2.15;
    int m_breakpoint = 900;
    int m_spacing = 12;
};

} // namespace tk
