/*
 * Builds a checkable button row with one of two heights, chosen by whether it has a subtitle, and
 * lets Return and Enter click it.
 */
#include <toolkit/toggle_row.h>

#include <QKeyEvent>

namespace tk {

ToggleRow::ToggleRow(const QString& title, const QString& subtitle, int height, int heightWithSubtitle,
                     QWidget* parent)
    : QAbstractButton(parent), m_subtitle(subtitle), m_height(height),
      m_heightWithSubtitle(heightWithSubtitle) {
    setText(title);
    setCheckable(true);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize ToggleRow::sizeHint() const {
    // The vertical policy is Fixed, so layouts keep the row at this height.
    return {320, m_subtitle.isEmpty() ? m_height : m_heightWithSubtitle};
}

void ToggleRow::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        click();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

} // namespace tk
