#pragma once

#include <QColor>
#include <QWidget>

namespace tk {

// A circular progress indicator: indeterminate (spinning) or with a value from 0 to 1.
class CircularProgress : public QWidget {
    Q_OBJECT
public:
    explicit CircularProgress(int diameter = 40, QWidget* parent = nullptr);

    // A negative value means indeterminate (the default).
    void setValue(double value);
    double value() const { return m_value; }
    void setColor(const QColor& color);
    void setStrokeWidth(double width) { m_stroke = width; }
    void setPhase(double phase);

    QSize sizeHint() const override { return {m_diameter, m_diameter}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

private:
    int m_diameter;
    double m_value = -1;
    double m_stroke;
    double m_phase = 0.3;
    QColor m_color;
    int m_timer = 0;
};

} // namespace tk
