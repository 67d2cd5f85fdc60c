/*
 * A row with an icon, a title over a subtitle, and trailing widgets, which becomes clickable once
 * it is given a handler. The full texts are kept apart from the labels, which hold only what fits:
 * elide() rebuilds them from the full texts after a change of text, wrapping or width. Mouse and
 * keyboard both end in the clicked signal.
 */
#include <toolkit/icon_label.h>
#include <toolkit/list_entry.h>
#include <toolkit/text.h>
#include <toolkit/theme.h>

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace tk {

ListEntry::ListEntry(const QString& icon, const QString& title, const QString& subtitle, QWidget* parent)
    : QWidget(parent), m_icon(new IconLabel(icon, 24, this)), m_title(new QLabel(this)),
      m_subtitle(new QLabel(this)), m_trailing(new QHBoxLayout), m_titleText(title),
      m_subtitleText(subtitle) {
    // What a screen reader says of the entry: its title, then its subtitle.
    setAccessibleName(title);
    setAccessibleDescription(subtitle);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 8, 8, 8);
    row->setSpacing(16);
    // A hidden icon takes no room in the layout, so the texts move to the left edge.
    m_icon->setVisible(!icon.isEmpty());
    m_icon->setColor(Theme::color(Theme::colors().primary));
    row->addWidget(m_icon, 0, Qt::AlignVCenter);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    m_title->setFont(Theme::font(TextStyle::BodyLarge));
    // Plain text keeps markup in a title or subtitle from being interpreted.
    m_title->setTextFormat(Qt::PlainText);
    m_subtitle->setFont(Theme::font(TextStyle::BodyMedium));
    m_subtitle->setTextFormat(Qt::PlainText);
    QPalette p = m_subtitle->palette();
    p.setColor(QPalette::WindowText, Theme::color(Theme::colors().onSurfaceVariant));
    m_subtitle->setPalette(p);
    p.setColor(QPalette::WindowText, Theme::color(Theme::colors().onSurface));
    m_title->setPalette(p);
    // Ignored makes the layout disregard the text's own width, so a long title is cut instead of
    // widening the row.
    m_title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_subtitle->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_subtitle->setVisible(!subtitle.isEmpty());
    texts->addWidget(m_title);
    texts->addWidget(m_subtitle);
    row->addLayout(texts, 1);
    m_trailing->setSpacing(4);
    row->addLayout(m_trailing);
    setMinimumHeight(56);
    elide();
}

ListEntry* ListEntry::onClick(std::function<void()> handler) {
    // Hover and focus painting, clicks and keys all depend on this flag, so a row without a
    // handler stays passive.
    m_clickable = true;
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_Hover);
    connect(this, &ListEntry::clicked, this, [handler = std::move(handler)] { handler(); });
    return this;
}

ListEntry* ListEntry::addTrailing(QWidget* widget) {
    // The arrow stays last: with two widgets and the arrow the count is 3, and the new widget goes
    // in at index 2, before it.
    m_trailing->insertWidget(m_arrow ? m_trailing->count() - 1 : m_trailing->count(), widget, 0,
                             Qt::AlignVCenter);
    return this;
}

ListEntry* ListEntry::setArrow(bool arrow) {
    if (arrow && !m_arrow) {
        m_arrow = new IconLabel(QStringLiteral("chevron_right"), 24, this);
        m_trailing->addWidget(m_arrow, 0, Qt::AlignVCenter);
    } else if (!arrow && m_arrow) {
        // Deleting the label also takes it out of the layout. The pointer must be cleared, since
        // addTrailing reads it to find the insertion place.
        delete m_arrow;
        m_arrow = nullptr;
    }
    return this;
}

ListEntry* ListEntry::setBoldTitle(bool bold) {
    QFont f = m_title->font();
    f.setWeight(bold ? QFont::DemiBold : QFont::Normal);
    m_title->setFont(f);
    return this;
}

ListEntry* ListEntry::setWrapping(bool wrap) {
    m_wrap = wrap;
    for (QLabel* label : {m_title, m_subtitle}) {
        label->setWordWrap(wrap);
        // Wrapped labels take part in the width calculation again; cut ones go back to being
        // ignored by it.
        label->setSizePolicy(wrap ? QSizePolicy::Preferred : QSizePolicy::Ignored, QSizePolicy::Preferred);
    }
    // Changing the mode replaces the label texts: uncut for wrapping, shortened to the width
    // otherwise.
    elide();
    return this;
}

void ListEntry::setIcon(const QString& icon) {
    m_icon->setIcon(icon);
    m_icon->setVisible(!icon.isEmpty());
}

void ListEntry::setTitle(const QString& title) {
    m_titleText = title;
    setAccessibleName(title);
    elide();
}

void ListEntry::setSubtitle(const QString& subtitle) {
    m_subtitleText = subtitle;
    setAccessibleDescription(subtitle);
    m_subtitle->setVisible(!subtitle.isEmpty());
    elide();
}

QSize ListEntry::minimumSizeHint() const {
    // A fixed minimum width lets the row shrink to 120 pixels whatever its contents ask for; the
    // height still comes from the layout.
    return {120, QWidget::minimumSizeHint().height()};
}

void ListEntry::elide() {
    if (m_wrap) {
        m_title->setText(boundedText(m_titleText));
        m_subtitle->setText(boundedText(m_subtitleText));
        return;
    }
    // The title's width serves both labels, as they share a column. The floor of 40 covers a label
    // that has little or no width yet.
    const int width = qMax(40, m_title->width());
    const QString title = boundedText(m_titleText, 500, 1);
    m_title->setText(m_title->fontMetrics().elidedText(title, Qt::ElideRight, width));
    // The tooltip appears only when the label differs from the full title, and is cleared once the
    // whole title fits again.
    m_title->setToolTip(m_title->text() != m_titleText ? boundedText(m_titleText) : QString());
    m_subtitle->setText(
        m_subtitle->fontMetrics().elidedText(boundedText(m_subtitleText, 500, 1), Qt::ElideRight, width));
}

void ListEntry::paintEvent(QPaintEvent*) {
    if (!m_clickable || !isEnabled())
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (m_hover) {
        p.setPen(Qt::NoPen);
        p.setBrush(Theme::color(Theme::colors().onSurface, 0.06));
        p.drawRoundedRect(QRectF(rect()), 12, 12);
    }
    if (hasFocus()) {
        p.setPen(QPen(Theme::color(Theme::colors().primary), 2));
        p.setBrush(Qt::NoBrush);
        // Moved in by 1 pixel so that the 2-pixel focus outline is not clipped at the widget's
        // edge.
        p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 12, 12);
    }
}

void ListEntry::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Cuts from the stored full texts, so a wider row gets back words that a narrow one had lost.
    elide();
}

void ListEntry::mouseReleaseEvent(QMouseEvent* event) {
    // The button must be released inside the row, so dragging off it before letting go cancels the
    // click.
    if (m_clickable && isEnabled() && event->button() == Qt::LeftButton &&
        rect().contains(event->position().toPoint()))
        emit clicked();
    QWidget::mouseReleaseEvent(event);
}

void ListEntry::keyPressEvent(QKeyEvent* event) {
    if (m_clickable &&
        (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space)) {
        emit clicked();
        // Returning here consumes the key, so a parent does not act on it too.
        return;
    }
    QWidget::keyPressEvent(event);
}

void ListEntry::enterEvent(QEnterEvent* event) {
    m_hover = true;
    update();
    QWidget::enterEvent(event);
}

void ListEntry::leaveEvent(QEvent* event) {
    m_hover = false;
    update();
    QWidget::leaveEvent(event);
}

} // namespace tk
