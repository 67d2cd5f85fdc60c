/*
 * Records freehand strokes and exports them as a PNG. Mouse, pen and touch input all take the same
 * path: begin() starts m_current, extend() adds points and finish() moves it into m_strokes
 * through addStroke(), which repaints, tells accessibility and emits changed. The screen shows
 * both finished strokes and the one in progress, while toPng() uses only finished ones. One pen
 * serves the whole drawing, so setPen() also restyles what is already there.
 */
#include <toolkit/signature_pad.h>
#include <toolkit/theme.h>

#include <QAccessible>
#include <QBuffer>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTabletEvent>
#include <QTouchEvent>

namespace tk {

SignaturePad::SignaturePad(QWidget* parent) : QWidget(parent) {
    setFixedSize(360, 210);
    setAttribute(Qt::WA_AcceptTouchEvents);
    setAttribute(Qt::WA_StaticContents);
    setCursor(Qt::CrossCursor);
    setFocusPolicy(Qt::StrongFocus);
}

void SignaturePad::setPen(const QColor& color, double width) {
    m_color = color;
    m_width = width;
    update();
}

void SignaturePad::clear() {
    m_strokes.clear();
    m_current.clear();
    m_drawing = false;
    update();
    announce();
    emit changed();
}

void SignaturePad::announce() {
    // The description says whether something is drawn (the toolkit's accessibility reads it).
    QAccessibleEvent event(this, QAccessible::DescriptionChanged);
    QAccessible::updateAccessibility(&event);
}

void SignaturePad::addStroke(const Stroke& stroke) {
    // Empty strokes never enter the list, which drawStroke() relies on when it calls first() and
    // last().
    if (stroke.isEmpty())
        return;
    m_strokes.append(stroke);
    update();
    announce();
    emit changed();
}

void SignaturePad::drawStroke(QPainter& painter, const Stroke& stroke) {
    if (stroke.size() == 1) {
        // A tap leaves a dot.
        const QPen pen = painter.pen();
        // The dot is filled without an outline. The saved state gives the next stroke its pen
        // back.
        painter.save();
        painter.setPen(Qt::NoPen);
        painter.setBrush(pen.color());
        painter.drawEllipse(stroke.first(), pen.widthF() / 2, pen.widthF() / 2);
        painter.restore();
        return;
    }
    // Quadratic curves through the midpoints smooth the pointer's sampling steps.
    QPainterPath path(stroke.first());
    // Each inner point is the control point of a curve that ends halfway to the next one. Points
    // A, B, C give a curve from A to the middle of BC bent towards B, then a line to C; two points
    // give just a line.
    for (int i = 1; i + 1 < stroke.size(); ++i) {
        const QPointF mid = (stroke[i] + stroke[i + 1]) / 2;
        path.quadTo(stroke[i], mid);
    }
    path.lineTo(stroke.last());
    painter.drawPath(path);
}

// Returns an empty array when nothing has been drawn. The background is transparent, unlike the
// white pad on screen, and a drawing larger than the given size is cut off.
QByteArray SignaturePad::toPng(QSize size) const {
    if (m_strokes.isEmpty())
        return {};
    // The limits start inside out, so the first point replaces all four.
    qreal left = 1e9, top = 1e9, right = -1e9, bottom = -1e9;
    for (const Stroke& stroke : m_strokes)
        for (const QPointF& point : stroke) {
            left = qMin(left, point.x());
            top = qMin(top, point.y());
            right = qMax(right, point.x());
            bottom = qMax(bottom, point.y());
        }
    QRectF bounds(QPointF(left, top), QPointF(right, bottom));
    bounds.adjust(-m_width, -m_width, m_width, m_width);

    QImage image(size, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // Unscaled: the drawing keeps its size; its box is centred in the image.
    painter.translate(QPointF(size.width() / 2.0, size.height() / 2.0) - bounds.center());
    painter.setPen(QPen(m_color, m_width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    for (const Stroke& stroke : m_strokes)
        drawStroke(painter, stroke);
    // The painter has to finish before the image it draws on is saved.
    painter.end();

    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

void SignaturePad::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const ColorScheme& s = Theme::colors();
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(Theme::color(hasFocus() ? s.primary : s.outlineVariant), hasFocus() ? 2 : 1));
    p.setBrush(Qt::white);
    p.drawRoundedRect(r, 12, 12);
    p.setPen(QPen(m_color, m_width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    for (const Stroke& stroke : m_strokes)
        drawStroke(p, stroke);
    if (!m_current.isEmpty())
        drawStroke(p, m_current);
}

void SignaturePad::begin(QPointF point) {
    m_drawing = true;
    m_current = {point};
    update();
}

void SignaturePad::extend(QPointF point) {
    if (!m_drawing)
        return;
    // A pointer that leaves the pad draws along its edge instead of outside it.
    point.setX(qBound(0.0, point.x(), double(width())));
    point.setY(qBound(0.0, point.y(), double(height())));
    // Tiny steps are dropped: from (10, 10), a move to (10.5, 10.5) is 0.71 long and ignored, one
    // to (10.6, 10.6) is 0.85 and kept.
    if (!m_current.isEmpty() && QLineF(m_current.last(), point).length() < 0.75)
        return;
    m_current.append(point);
    update();
}

void SignaturePad::finish() {
    if (!m_drawing)
        return;
    // The drawing state is cleared before addStroke() emits changed, so a slot sees the stroke
    // once, in the finished list.
    m_drawing = false;
    const Stroke stroke = std::exchange(m_current, {});
    addStroke(stroke);
}

void SignaturePad::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton)
        begin(event->position());
}

void SignaturePad::mouseMoveEvent(QMouseEvent* event) {
    extend(event->position());
}

void SignaturePad::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        extend(event->position());
        finish();
    }
}

void SignaturePad::tabletEvent(QTabletEvent* event) {
    switch (event->type()) {
    case QEvent::TabletPress:
        begin(event->position());
        break;
    case QEvent::TabletMove:
        extend(event->position());
        break;
    case QEvent::TabletRelease:
        finish();
        break;
    default:
        break;
    }
    // Qt turns an unaccepted tablet event into a mouse event, which would draw the same stroke
    // twice.
    event->accept();
}

bool SignaturePad::event(QEvent* event) {
    switch (event->type()) {
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd: {
        auto* touch = static_cast<QTouchEvent*>(event);
        if (touch->points().isEmpty())
            return true;
        // Only the first touch point is followed; further fingers add nothing.
        const QPointF point = touch->points().first().position();
        if (event->type() == QEvent::TouchBegin)
            begin(point);
        else
            extend(point);
        if (event->type() == QEvent::TouchEnd)
            finish();
        // TouchBegin has to be accepted this way, or Qt sends no updates or end for that touch.
        return true;
    }
    default:
        return QWidget::event(event);
    }
}

} // namespace tk
