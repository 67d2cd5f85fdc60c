#pragma once

#include <QWidget>

#include <functional>

class QHBoxLayout;
class QLabel;

namespace tk {

class IconLabel;

// One line of a list: leading icon, title (one line, ellipsis), subtitle, trailing widgets and an
// optional forward arrow. With a click handler it shows hover and focus and reacts to Enter.
class ListEntry : public QWidget {
    Q_OBJECT
public:
    ListEntry(const QString& icon, const QString& title, const QString& subtitle = {},
              QWidget* parent = nullptr);

    ListEntry* onClick(std::function<void()> handler);
    ListEntry* addTrailing(QWidget* widget);
    ListEntry* setArrow(bool arrow = true);
    ListEntry* setBoldTitle(bool bold = true);
    // Title and subtitle wrap over several lines instead of ending in an ellipsis.
    ListEntry* setWrapping(bool wrap = true);
    void setIcon(const QString& icon);
    void setTitle(const QString& title);
    void setSubtitle(const QString& subtitle);
    QString title() const { return m_titleText; }
    QString subtitle() const { return m_subtitleText; }

    QSize minimumSizeHint() const override;

signals:
    void clicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void elide();

    IconLabel* m_icon;
    QLabel* m_title;
    QLabel* m_subtitle;
    QHBoxLayout* m_trailing;
    IconLabel* m_arrow = nullptr;
    QString m_titleText;
    QString m_subtitleText;
    bool m_wrap = false;
    bool m_clickable = false;
    bool m_hover = false;
};

} // namespace tk
