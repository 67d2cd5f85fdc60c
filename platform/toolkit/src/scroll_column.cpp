/*
 * A vertically scrolling column of widgets. The scroll area resizes m_frame to the viewport, and
 * m_content inside it holds the column and can be limited in width. The layout's last item is a
 * stretch that pushes the widgets to the top, so additions go in just before it and clear() leaves
 * it in place.
 */
#include <toolkit/scroll_column.h>

#include <QResizeEvent>
#include <QScrollBar>
#include <QVBoxLayout>

namespace tk {

ScrollColumn::ScrollColumn(QWidget* parent)
    : QScrollArea(parent), m_frame(new QWidget), m_content(new QWidget(m_frame)),
      m_layout(new QVBoxLayout(m_content)) {
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFocusPolicy(Qt::NoFocus);
    m_frame->setObjectName(QStringLiteral("tkColumnFrame"));
    auto* frameLayout = new QHBoxLayout(m_frame);
    frameLayout->setContentsMargins(0, 0, 0, 0);
    frameLayout->addWidget(m_content);
    m_layout->setContentsMargins(0, 8, 0, 16);
    m_layout->setSpacing(0);
    m_layout->addStretch(1);
    setWidget(m_frame);
    // Done after setWidget(), which turns the frame's background filling on. With both off, the
    // page's own background shows through.
    viewport()->setAutoFillBackground(false);
    m_frame->setAutoFillBackground(false);
    verticalScrollBar()->setSingleStep(24);
}

void ScrollColumn::addWidget(QWidget* widget) {
    m_layout->insertWidget(m_layout->count() - 1, widget);
}

void ScrollColumn::addSpacing(int height) {
    m_layout->insertSpacing(m_layout->count() - 1, height);
}

void ScrollColumn::clear() {
    while (m_layout->count() > 1) {
        QLayoutItem* item = m_layout->takeAt(0);
        if (QWidget* w = item->widget()) {
            // Hidden at once, because deleteLater() keeps the widget alive until the event loop
            // runs. Deleting the layout item does not delete its widget.
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
}

void ScrollColumn::setMaxContentWidth(int width) {
    m_maxWidth = width;
    fit();
}

void ScrollColumn::setVerticallyCentred(bool centred) {
    m_centred = centred;
    // A stretch above and below the column centres it; only the lower one exists by default.
    if (centred)
        m_layout->insertStretch(0, 1);
}

void ScrollColumn::setContentMargins(int left, int top, int right, int bottom) {
    m_layout->setContentsMargins(left, top, right, bottom);
}

void ScrollColumn::resizeEvent(QResizeEvent* event) {
    QScrollArea::resizeEvent(event);
    fit();
}

void ScrollColumn::fit() {
    // Zero or less sets no limit. With a limit of 600 in a frame 1000 wide, the content is centred
    // with 200 free on each side.
    if (m_maxWidth > 0)
        m_content->setMaximumWidth(m_maxWidth);
}

} // namespace tk
