#pragma once

#include <QByteArray>
#include <QColor>
#include <QList>
#include <QPointF>
#include <QWidget>

namespace tk {

// A pad on which the user draws a signature with the mouse, a pen or a finger. Strokes are kept as
// points in logical pixels and drawn as smooth curves. toPng() exports them on a transparent
// background, unscaled, their bounding box (widened by the pen width) centred in the image.
class SignaturePad : public QWidget {
    Q_OBJECT
public:
    using Stroke = QList<QPointF>;

    explicit SignaturePad(QWidget* parent = nullptr);

    void setPen(const QColor& color, double width);
    QColor penColor() const { return m_color; }
    double penWidth() const { return m_width; }
    void clear();
    bool isEmpty() const { return m_strokes.isEmpty(); }
    const QList<Stroke>& strokes() const { return m_strokes; }
    // Adds a finished stroke (what the pointer handlers do, usable by code and tests).
    void addStroke(const Stroke& stroke);
    // PNG bytes of `size` pixels; empty when nothing is drawn.
    QByteArray toPng(QSize size = QSize(700, 300)) const;

    QSize sizeHint() const override { return {360, 210}; }

signals:
    void changed();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void tabletEvent(QTabletEvent* event) override;
    bool event(QEvent* event) override;

private:
    void begin(QPointF point);
    void extend(QPointF point);
    void finish();
    void announce();
    static void drawStroke(QPainter& painter, const Stroke& stroke);

    QList<Stroke> m_strokes;
    Stroke m_current;
    bool m_drawing = false;
    QColor m_color = Qt::black;
    double m_width = 3;
};

} // namespace tk
