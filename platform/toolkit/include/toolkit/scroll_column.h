#pragma once

#include <QScrollArea>

class QVBoxLayout;

namespace tk {

// A vertically scrolling column of widgets, optionally at most `maxWidth` wide and centred. For
// short lists (a screen's cards); long lists go in an EntryList. clear() deletes the widgets so
// that a screen can rebuild its list.
class ScrollColumn : public QScrollArea {
    Q_OBJECT
public:
    explicit ScrollColumn(QWidget* parent = nullptr);

    template <typename W> W* add(W* widget) {
        addWidget(widget);
        return widget;
    }
    void addSpacing(int height);
    void clear();
    void setMaxContentWidth(int width);
    // Centres the content vertically when it is shorter than the view.
    void setVerticallyCentred(bool centred);
    void setContentMargins(int left, int top, int right, int bottom);
    QWidget* content() const { return m_content; }
    QVBoxLayout* columnLayout() const { return m_layout; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void addWidget(QWidget* widget);
    void fit();

    QWidget* m_frame;
    QWidget* m_content;
    QVBoxLayout* m_layout;
    int m_maxWidth = 0;
    bool m_centred = false;
};

} // namespace tk
