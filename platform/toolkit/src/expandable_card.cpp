/*
 * Draws a rounded card whose header click folds or unfolds a content area. Header, chevron and
 * content follow one expanded flag, changed through setExpanded. A content factory is held until
 * the card is open and then consumed, so costly content is built on demand.
 */
#include <toolkit/expandable_card.h>
#include <toolkit/icon_label.h>
#include <toolkit/list_entry.h>

#include "card_paint_p.h"

#include <QPainter>
#include <QVBoxLayout>

namespace tk {

ExpandableCard::ExpandableCard(const QString& title, const QString& subtitle, QWidget* parent)
    : QFrame(parent), m_header(new ListEntry(QString(), title, subtitle, this)),
      m_chevron(new IconLabel(QStringLiteral("expand_more"), 24, this)), m_content(new QWidget(this)),
      m_contentLayout(new QVBoxLayout(m_content)) {
    auto* layout = new QVBoxLayout(this);
    // The layout starts 4 pixels inside the card margins, which keeps the children off the border
    // that paintEvent draws at those margins.
    const QMargins m = Theme::cardMargins;
    layout->setContentsMargins(m.left() + 4, m.top() + 4, m.right() + 4, m.bottom() + 4);
    layout->setSpacing(0);
    m_header->setBoldTitle();
    m_header->addTrailing(m_chevron);
    m_header->onClick([this] { setExpanded(!m_expanded); });
    layout->addWidget(m_header);
    m_contentLayout->setContentsMargins(4, 0, 4, 8);
    m_contentLayout->setSpacing(0);
    m_content->hide();
    layout->addWidget(m_content);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

void ExpandableCard::addWidget(QWidget* widget) {
    m_contentLayout->addWidget(widget);
}

void ExpandableCard::setContentFactory(std::function<void(ExpandableCard*)> factory) {
    m_factory = std::move(factory);
    // An open card runs the factory at once, because setExpanded(true) would return early and
    // leave it waiting.
    if (m_expanded && m_factory)
        std::exchange(m_factory, {})(this);
}

void ExpandableCard::setExpanded(bool expanded) {
    if (expanded == m_expanded)
        return;
    m_expanded = expanded;
    // Emptying m_factory before the call limits it to one run, and it fills the content before
    // that is shown.
    if (expanded && m_factory)
        std::exchange(m_factory, {})(this);
    m_content->setVisible(expanded);
    m_chevron->setIcon(expanded ? QStringLiteral("expand_less") : QStringLiteral("expand_more"));
    emit expandedChanged(expanded);
}

void ExpandableCard::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).marginsRemoved(Theme::cardMargins.toMarginsF());
    p.setPen(QPen(cardBorder(), 1));
    p.setBrush(cardColor());
    // The half-pixel inset puts the 1-pixel border on whole pixels.
    p.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), Theme::cardRadius, Theme::cardRadius);
}

} // namespace tk
