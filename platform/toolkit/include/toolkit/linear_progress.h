#pragma once

#include <QWidget>

namespace tk {

// A linear progress bar: indeterminate (a moving segment) or with a value from 0 to 1.
class LinearProgress : public QWidget {
    Q_OBJECT
public:
    explicit LinearProgress(QWidget* parent = nullptr);

    // A negative value means indeterminate (the default).
    void setValue(double value);
    double value() const { return m_value; }
    void setPhase(double phase);

    QSize sizeHint() const override { return {200, 4}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

private:
    double m_value = -1;
    double m_phase = 0;
    int m_timer = 0;
};

} // namespace tk
