#pragma once

#include <QCoroTask>
#include <QObject>
#include <QPointer>

#include <functional>

class QAbstractScrollArea;

namespace tk {

class CircularProgress;

// Pull-to-refresh for any scrolling list: a pull down at the top (mouse drag or wheel) or F5 runs
// the refresh, and the indicator stays until the refresh task completes. A refresh that is already
// running is not started twice.
//
//     tk::RefreshIndicator::attach(list, [this] { return _load(); });
class RefreshIndicator : public QObject {
    Q_OBJECT
public:
    using Refresh = std::function<QCoro::Task<>()>;

    RefreshIndicator(QAbstractScrollArea* area, Refresh refresh);
    static RefreshIndicator* attach(QAbstractScrollArea* area, Refresh refresh);
    // The indicator of `area` (or of the first visible list inside `widget`), or null.
    static RefreshIndicator* find(QWidget* widget);

    QCoro::Task<> refresh();
    bool isRefreshing() const { return m_refreshing; }
    // Logical pixels of pull that start a refresh.
    static constexpr int threshold = 72;

signals:
    void refreshingChanged(bool refreshing);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

private:
    void setPull(double distance);
    void place();
    bool atTop() const;

    QPointer<QAbstractScrollArea> m_area;
    Refresh m_refresh;
    CircularProgress* m_spinner;
    double m_pull = 0;
    double m_wheelPull = 0;
    QPoint m_pressPos;
    bool m_pressed = false;
    bool m_pulling = false;
    bool m_refreshing = false;
    int m_wheelTimer = 0;
};

} // namespace tk
