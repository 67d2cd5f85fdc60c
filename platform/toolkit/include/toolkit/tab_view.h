#pragma once

#include <QPointer>
#include <QStackedWidget>
#include <QTabBar>

class QTabBar;

namespace tk {

// Tabs of a page: a tab bar (placed under the app bar's title by Page::setTabs) and the stacked
// contents. The tab bar is created with the view and released with it.
class TabView : public QStackedWidget {
    Q_OBJECT
public:
    explicit TabView(QWidget* parent = nullptr);
    ~TabView() override;

    int addTab(const QString& icon, const QString& text, QWidget* content);
    QTabBar* tabBar() const { return m_bar.data(); }

private:
    QPointer<QTabBar> m_bar;
};

} // namespace tk
