/*
 * Draws a card that acts as a keyboard stop and a drop target for a PDF tool. The constructor
 * stacks badge, title and an ElidedText subtitle inside the tk::Card. Arrow keys compare the
 * centres of the other cards in the same window and move the focus to the best one. A drag turns
 * m_dropHighlight on, leaving or dropping turns it off, and paintEvent draws the dashed frame from
 * that flag. An accepted drop ends in filesDropped; the card itself does no work on the files.
 */
#include "pdf_tool_card.h"

#include <toolkit/dropped_files.h>
#include <toolkit/icon_label.h>
#include <toolkit/text.h>
#include <toolkit/theme.h>

#include <QDragEnterEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QTextLayout>
#include <QVBoxLayout>

#include <limits>

namespace {

// A text of at most `lines` lines, the last one cut with an ellipsis.
class ElidedText : public QWidget {
public:
    // The height is fixed at `lines` text lines, so a one-line subtitle takes as much room as a
    // two-line one and the cards keep their titles level.
    ElidedText(const QString& text, int lines, QWidget* parent = nullptr)
        : QWidget(parent), m_text(text), m_lines(lines) {
        setFont(tk::Theme::font(tk::TextStyle::BodySmall));
        // Ignored lets a layout make the text narrower than its full length; shownLines then wraps
        // or cuts it to that width.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        setFixedHeight(fontMetrics().lineSpacing() * m_lines);
        setToolTip(text);
    }
    QString text() const { return m_text; }
    // The lines as drawn at the current width.
    QStringList shownLines() const {
        // Lays the text out afresh at each call, so the result follows the current width without a
        // cache to keep up to date.
        QStringList shown;
        const QFontMetrics metrics = fontMetrics();
        QTextLayout layout(m_text, font());
        layout.beginLayout();
        int start = 0;
        for (int i = 0; i < m_lines; ++i) {
            QTextLine line = layout.createLine();
            if (!line.isValid())
                break;
            line.setLineWidth(width());
            start = line.textStart();
            if (i == m_lines - 1) {
                // The last line gets the whole remaining text, not just what QTextLayout put on
                // it: elidedText then adds the ellipsis if the rest is too long and leaves it
                // alone if it fits.
                shown << metrics.elidedText(m_text.mid(start), Qt::ElideRight, width());
                break;
            }
            shown << m_text.mid(start, line.textLength()).trimmed();
        }
        layout.endLayout();
        return shown;
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setPen(tk::Theme::color(tk::Theme::colors().onSurfaceVariant));
        int y = fontMetrics().ascent();
        for (const QString& line : shownLines()) {
            painter.drawText(0, y, line);
            y += fontMetrics().lineSpacing();
        }
    }

private:
    QString m_text;
    int m_lines;
};

} // namespace

PdfToolCard::PdfToolCard(const QString& icon, const QString& title, const QString& subtitle, QWidget* parent)
    : tk::Card(parent), m_title(title), m_subtitle(subtitle) {
    setOuterMargins(false);
    setPadding(14);
    setAcceptDrops(true);
    setAccessibleName(title);
    const tk::ColorScheme& colors = tk::Theme::colors();
    auto* badge = new QWidget;
    badge->setFixedSize(40, 40);
    badge->setStyleSheet(QStringLiteral("background: %1; border-radius: 12px;")
                             .arg(tk::Theme::color(colors.primaryContainer).name()));
    auto* badgeLayout = new QVBoxLayout(badge);
    badgeLayout->setContentsMargins(8, 8, 8, 8);
    auto* glyph = new tk::IconLabel(icon, 24);
    glyph->setColor(tk::Theme::color(colors.onPrimaryContainer));
    badgeLayout->addWidget(glyph);
    add(badge);
    contentLayout()->addStretch(1);
    QLabel* heading = tk::text(title, tk::TextStyle::TitleSmall);
    QFont font = heading->font();
    font.setBold(true);
    heading->setFont(font);
    heading->setWordWrap(false);
    // As with the subtitle, a long title must not force a minimum width on the card.
    heading->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    add(heading);
    add(new ElidedText(subtitle, 2));
    contentLayout()->setSpacing(4);
}

void PdfToolCard::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    if (key != Qt::Key_Left && key != Qt::Key_Right && key != Qt::Key_Up && key != Qt::Key_Down) {
        tk::Card::keyPressEvent(event);
        return;
    }
    // The nearest card of the screen in the arrow's direction, by the cards' centres.
    const QWidget* top = window();
    // Cards can sit in different grids, so their centres are compared in the window's coordinates.
    const QPoint here = mapTo(top, rect().center());
    PdfToolCard* best = nullptr;
    qint64 bestScore = std::numeric_limits<qint64>::max();
    for (PdfToolCard* card : top->findChildren<PdfToolCard*>()) {
        if (card == this || !card->isVisible() || !card->isEnabled())
            continue;
        const QPoint there = card->mapTo(top, card->rect().center());
        const int dx = there.x() - here.x(), dy = there.y() - here.y();
        const bool horizontal = key == Qt::Key_Left || key == Qt::Key_Right;
        const int along = key == Qt::Key_Left    ? -dx
                          : key == Qt::Key_Right ? dx
                          : key == Qt::Key_Up    ? -dy
                                                 : dy;
        const int across = horizontal ? dy : dx;
        // Cards behind or level with this one in the arrow's direction are no candidates; at the
        // edge of the screen the focus therefore stays put.
        if (along <= 0)
            continue;
        // Left and right keep to the row first; up and down to the column.
        const qint64 score = qint64(std::abs(across)) * 4 + along;
        if (score < bestScore) {
            bestScore = score;
            best = card;
        }
    }
    if (best)
        best->setFocus(Qt::TabFocusReason);
    event->accept();
}

void PdfToolCard::dragEnterEvent(QDragEnterEvent* event) {
    if ((m_dropAllowed && !m_dropAllowed()) || tk::droppedFiles(event->mimeData()).isEmpty()) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    setDropHighlight(true);
}

void PdfToolCard::dragLeaveEvent(QDragLeaveEvent* event) {
    setDropHighlight(false);
    tk::Card::dragLeaveEvent(event);
}

void PdfToolCard::dropEvent(QDropEvent* event) {
    setDropHighlight(false);
    const QStringList files = tk::droppedFiles(event->mimeData());
    // Asked again here, because a tool may have started between the drag's entry and the drop.
    if (files.isEmpty() || (m_dropAllowed && !m_dropAllowed())) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    emit filesDropped(files);
}

void PdfToolCard::paintEvent(QPaintEvent* event) {
    tk::Card::paintEvent(event);
    if (!m_dropHighlight)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const tk::ColorScheme& colors = tk::Theme::colors();
    painter.setPen(QPen(tk::Theme::color(colors.primary), 2, Qt::DashLine));
    painter.setBrush(tk::Theme::color(colors.primary, 0.08));
    // The 2 px pen is centred on the outline, so an inset of 1.5 px keeps the whole stroke inside
    // the widget.
    painter.drawRoundedRect(QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5), 12, 12);
}

void PdfToolCard::setDropHighlight(bool shown) {
    m_dropHighlight = shown;
    update();
}
