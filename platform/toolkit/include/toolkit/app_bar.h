#pragma once

#include <QWidget>

#include <functional>

class QHBoxLayout;
class QLabel;
class QVBoxLayout;

namespace tk {

class IconButton;

// The bar at the top of a page: back button (shown when there is a page to go back to), a
// left-aligned title, action buttons with tooltips, and an optional bar under it (tabs).
class AppBar : public QWidget {
    Q_OBJECT
public:
    explicit AppBar(QWidget* parent = nullptr);

    void setTitle(const QString& title);
    QString title() const;
    // Replaces the plain title with a widget (e.g. a name with a version in smaller type).
    void setTitleWidget(QWidget* widget);
    IconButton* addAction(const QString& icon, const QString& tooltip, std::function<void()> onClick);
    void setBottom(QWidget* bottom);
    void setBackVisible(bool visible);
    IconButton* backButton() const { return m_back; }

signals:
    void backRequested();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QVBoxLayout* m_outer;
    QHBoxLayout* m_row;
    IconButton* m_back;
    QLabel* m_title;
    QWidget* m_titleWidget = nullptr;
    QHBoxLayout* m_actions;
};

} // namespace tk
