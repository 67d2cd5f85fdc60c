/*
 * Sizes and paints the rows of an entry list, taking the kind of each row from the model. A row's
 * height includes the card's outer margins, so sizeHint and paint have to agree on which rows
 * begin and end a card: a closed group is a whole card, while an open one runs on through its
 * children to the last of them. Subtitles with markup are split into plain and bold runs, which
 * are then drawn one after the other on a single line.
 */
#include "entry_delegate_p.h"

#include "card_paint_p.h"
#include "entry_list_model_p.h"

#include <toolkit/icons.h>
#include <toolkit/text.h>
#include <toolkit/theme.h>

#include <QAbstractItemView>
#include <QPainter>

namespace tk {

// Scans once from left to right. A bold tag, opening or closing, ends the current run and switches
// the weight; an escape adds its one character; anything else is copied as it stands. A decoded
// ampersand is not looked at again, so doubly escaped text loses one level only.
QList<TextRun> markupRuns(const QString& markup) {
    QList<TextRun> runs;
    TextRun current;
    auto flush = [&] {
        // Empty runs are dropped, so a tag at the very start or two tags in a row add nothing.
        if (!current.text.isEmpty())
            runs.append(current);
        current.text.clear();
    };
    static const std::pair<QLatin1String, QChar> entities[] = {{QLatin1String("&lt;"), QLatin1Char('<')},
                                                               {QLatin1String("&gt;"), QLatin1Char('>')},
                                                               {QLatin1String("&amp;"), QLatin1Char('&')},
                                                               {QLatin1String("&quot;"), QLatin1Char('"')},
                                                               {QLatin1String("&#39;"), QLatin1Char('\'')}};
    for (qsizetype i = 0; i < markup.size();) {
        const QStringView rest = QStringView(markup).mid(i);
        if (rest.startsWith(QLatin1String("<b>")) || rest.startsWith(QLatin1String("</b>"))) {
            flush();
            // Bold is a switch and not a depth: one closing tag ends it however many were opened,
            // and a stray one changes nothing.
            current.bold = rest.startsWith(QLatin1String("<b>"));
            i += current.bold ? 3 : 4;
            continue;
        }
        bool decoded = false;
        if (rest.front() == QLatin1Char('&')) {
            for (const auto& [name, c] : entities) {
                if (rest.startsWith(name)) {
                    current.text += c;
                    i += name.size();
                    decoded = true;
                    break;
                }
            }
        }
        // An ampersand that begins none of the known escapes, like a tag other than the bold one,
        // stays visible as text.
        if (!decoded)
            current.text += markup.at(i++);
    }
    flush();
    return runs;
}

// EntryListModel::data uses this, so that the text it reports for a row has neither tags nor
// escapes.
QString markupText(const QString& markup) {
    QString text;
    for (const TextRun& run : markupRuns(markup))
        text += run.text;
    return text;
}

namespace {

// One line of runs from `left`, the last one elided where the line ends.
void drawRuns(QPainter* p, const QRect& line, const QList<TextRun>& runs, const QFont& font) {
    QFont bold = font;
    bold.setWeight(QFont::Bold);
    int x = line.left();
    for (const TextRun& run : runs) {
        const QFont& f = run.bold ? bold : font;
        const QFontMetrics m(f);
        const int room = line.right() - x;
        if (room <= 0)
            break;
        // Each run is measured in the font it is drawn in, since bold text has other widths.
        const int width = m.horizontalAdvance(run.text);
        const QString shown = width <= room ? run.text : m.elidedText(run.text, Qt::ElideRight, room);
        p->setFont(f);
        p->drawText(QRect(x, line.top(), room, line.height()),
                    Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
        // An elided run has used up the line; what follows would be drawn past its end.
        if (width > room)
            break;
        x += width;
    }
}

void drawTexts(QPainter* p, const QRect& area, const QString& title, const QString& subtitle, bool boldTitle,
               TextStyle titleStyle, TextStyle subtitleStyle, bool subtitleMarkup = false) {
    const ColorScheme& s = Theme::colors();
    QFont titleFont = Theme::font(titleStyle);
    if (boldTitle)
        titleFont.setWeight(QFont::DemiBold);
    const QFont subFont = Theme::font(subtitleStyle);
    const QFontMetrics tm(titleFont);
    const QFontMetrics sm(subFont);
    // Title and subtitle are centred as one block. With heights of 20 and 16 the block is 38; in
    // an area from 0 to 79 the centre is 39, so it starts at 39 - 19 + 1 = 21 and leaves 21 pixels
    // free both above and below. Without a subtitle the title alone is centred.
    const int total = tm.height() + (subtitle.isEmpty() ? 0 : 2 + sm.height());
    const int top = area.center().y() - total / 2 + 1;
    p->setFont(titleFont);
    p->setPen(Theme::color(s.onSurface));
    p->drawText(QRect(area.left(), top, area.width(), tm.height()),
                Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                tm.elidedText(boundedText(title, 500, 1), Qt::ElideRight, area.width()));
    if (!subtitle.isEmpty() && subtitleMarkup) {
        p->setPen(Theme::color(s.onSurfaceVariant));
        // The bound is applied to the raw markup, before it is split into runs; eliding is left to
        // drawRuns, which knows the width of each run.
        drawRuns(p, QRect(area.left(), top + tm.height() + 2, area.width(), sm.height()),
                 markupRuns(boundedText(subtitle, 2000, 1)), subFont);
    } else if (!subtitle.isEmpty()) {
        p->setFont(subFont);
        p->setPen(Theme::color(s.onSurfaceVariant));
        p->drawText(QRect(area.left(), top + tm.height() + 2, area.width(), sm.height()),
                    Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                    sm.elidedText(boundedText(subtitle, 500, 1), Qt::ElideRight, area.width()));
    }
}

} // namespace

// The parent should be the view itself: sizeHint and paint cast it back to read the viewport's
// width and the keyboard focus. With any other parent no row shows a focus ring.
EntryDelegate::EntryDelegate(EntryListModel* model, QObject* parent)
    : QStyledItemDelegate(parent), m_model(model) {}

QSize EntryDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const int row = index.row();
    // The option may come without a usable rectangle; 400 then stands in for the width.
    const int width = option.rect.width() > 0 ? option.rect.width() : 400;
    switch (m_model->kind(row)) {
    case EntryListModel::HeadingRow:
        return {width, headingHeight};
    case EntryListModel::EntryRow:
        return {width, entryHeight};
    case EntryListModel::GroupRow:
        // An open group has no bottom margin, because its card goes on in the first child's row;
        // its row is 74 high instead of 80.
        return {width, m_model->isExpanded(row) ? entryHeight - 6 : entryHeight};
    case EntryListModel::ChildRow:
        // The last child also holds the card's bottom margin, so its row is 74 high. paint still
        // lays its content out within childHeight, which keeps it level with its siblings.
        return {width, childHeight + (m_model->isLastChild(row) ? 14 : 0)};
    case EntryListModel::NoticeRow:
        return {width, noticeHeight};
    case EntryListModel::WidgetRow: {
        QWidget* w = m_model->item(row).widget;
        // A row without a widget takes up no space.
        if (!w)
            return {width, 0};
        auto* view = qobject_cast<QAbstractItemView*>(parent());
        const int available = view ? view->viewport()->width() : width;
        // A widget whose height depends on its width is asked with the viewport's width, which is
        // why EntryList lays out again when it is resized.
        return {available, w->hasHeightForWidth() ? w->heightForWidth(available) : w->sizeHint().height()};
    }
    }
    return {width, entryHeight};
}

void EntryDelegate::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const int row = index.row();
    const ListItem& item = m_model->item(row);
    const ColorScheme& s = Theme::colors();
    const QRect r = option.rect;
    const QMargins m = Theme::cardMargins;
    auto* view = qobject_cast<QAbstractItemView*>(parent());
    // The current row shows its ring only while the view itself has the focus, not while a widget
    // inside one of the rows has it.
    const bool focused = (option.state & QStyle::State_HasFocus) && view && view->hasFocus();
    const bool hover = option.state & QStyle::State_MouseOver;
    // Every return below needs its own restore, or the pen, font and opacity of this row would
    // leak into the next.
    p->save();
    p->setRenderHint(QPainter::Antialiasing);

    const auto kind = m_model->kind(row);
    if (kind == EntryListModel::HeadingRow) {
        QFont f = Theme::font(TextStyle::TitleMedium);
        f.setPixelSize(18);
        f.setWeight(QFont::Bold);
        p->setFont(f);
        p->setPen(Theme::color(s.onSurface));
        p->drawText(
            r.adjusted(m.left() + 4, 12, -m.right(), -4),
            Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
            QFontMetrics(f).elidedText(boundedText(item.title, 500, 1), Qt::ElideRight, r.width() - 40));
        p->restore();
        return;
    }
    if (kind == EntryListModel::NoticeRow) {
        const QRect area = r.adjusted(m.left(), 8, -m.right(), -8);
        int top = area.top();
        if (!item.icon.isEmpty()) {
            p->drawPixmap(
                area.center().x() - 24, top + 8,
                Icons::pixmap(item.icon, 48, Theme::color(s.outline), p->device()->devicePixelRatioF()));
            // The icon takes 8 pixels above it, 48 for itself and 8 below. In a row from 0 to 119
            // the area starts at 8, so the text starts at 72 and has 39 pixels down to the area's
            // bottom at 111.
            top += 64;
        }
        p->setFont(Theme::font(TextStyle::BodyLarge));
        p->setPen(Theme::color(s.onSurfaceVariant));
        p->drawText(QRect(area.left(), top, area.width(), area.bottom() - top),
                    Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, boundedText(item.title));
        p->restore();
        return;
    }
    // The widget set on this row draws itself, so nothing is painted behind it.
    if (kind == EntryListModel::WidgetRow) {
        p->restore();
        return;
    }

    // Cards: an entry is a whole card; a group's header and children share one card.
    const bool child = kind == EntryListModel::ChildRow;
    // These flags decide where the card ends. A round side gets corners and a margin; a side that
    // is not round meets the neighbouring row of the same card without a gap.
    const bool lastChild = child && m_model->isLastChild(row);
    const bool open = kind == EntryListModel::GroupRow && m_model->isExpanded(row);
    const bool roundTop = !child;
    const bool roundBottom =
        (kind == EntryListModel::EntryRow) || (kind == EntryListModel::GroupRow && !open) || lastChild;
    QRectF card(r.left() + m.left(), r.top() + (roundTop ? m.top() : 0), r.width() - m.left() - m.right(),
                r.height() - (roundTop ? m.top() : 0) - (roundBottom ? m.bottom() : 0));
    const QPainterPath path = cardPath(card, Theme::cardRadius, roundTop, roundBottom);
    p->setPen(Qt::NoPen);
    p->setBrush(cardColor());
    p->drawPath(path);
    // The outline is drawn per row; the joins between rows of one card stay open.
    p->setPen(QPen(cardBorder(), 1));
    p->setBrush(Qt::NoBrush);
    {
        // Half a pixel inwards puts the one pixel wide pen on whole pixels, which keeps the line
        // sharp.
        const QRectF o = card.adjusted(0.5, 0.5, -0.5, -0.5);
        QPainterPath outline = cardPath(o, Theme::cardRadius, roundTop, roundBottom);
        p->save();
        // The outline is a closed path, so the clip has to cut off its edge at each join. For a
        // middle child from 0 to 60 the inset path runs from 0.5 to 59.5 and its edges cover 0 to
        // 1 and 59 to 60; the clip runs from 1 to 59 and hides both. On a round side it reaches
        // one pixel beyond the path instead, so that edge is kept.
        p->setClipRect(QRectF(o.left() - 1, roundTop ? o.top() - 1 : o.top() + 0.5, o.width() + 2,
                              o.height() + (roundTop ? 1 : -0.5) + (roundBottom ? 1 : -0.5)));
        p->drawPath(outline);
        p->restore();
    }

    // The item's kind is tested and not the row's, because a child can be a notice, which must not
    // react to the pointer or the focus.
    const bool interactive = (item.kind == ListItem::Entry || item.kind == ListItem::Group) && item.enabled;
    QRectF stateArea =
        child ? QRectF(card.left() + 8, card.top(), card.width() - 16, childHeight).adjusted(0, 2, 0, -2)
              : card;
    if (interactive && hover) {
        p->setPen(Qt::NoPen);
        p->setBrush(Theme::color(s.onSurface, 0.05));
        p->drawPath(child ? [&] { QPainterPath pp; pp.addRoundedRect(stateArea, 12, 12); return pp; }() : path);
    }
    if (interactive && focused) {
        // A pen of 2 reaches 1 pixel to each side of its path, so the path is moved in by 1 to
        // keep the ring inside the card.
        p->setPen(QPen(Theme::color(s.primary), 2));
        p->setBrush(Qt::NoBrush);
        if (child) {
            p->drawRoundedRect(stateArea.adjusted(1, 1, -1, -1), 12, 12);
        } else {
            p->drawPath(cardPath(card.adjusted(1, 1, -1, -1), Theme::cardRadius - 1, roundTop, roundBottom));
        }
    }

    // Set only after the card is drawn: a disabled entry fades its content but keeps a solid card
    // and outline.
    if (!item.enabled)
        p->setOpacity(0.38); // the design language's disabled content
    const qreal dpr = p->device()->devicePixelRatioF();
    const QRect content = (child ? QRectF(card.left() + 16, card.top(), card.width() - 32, childHeight)
                                 : card.adjusted(16, 0, -16, 0))
                              .toRect();
    int left = content.left();
    int right = content.right();
    if (!item.icon.isEmpty()) {
        const int size = child ? 22 : 24;
        p->drawPixmap(left, content.center().y() - size / 2,
                      Icons::pixmap(item.icon, size, Theme::color(s.primary), dpr));
        // The text of an entry with an icon starts 16 + 24 + 16 = 56 pixels from the card's edge,
        // that of a child 16 + 22 + 16 = 54.
        left += size + 16;
    }
    // A group shows its open or closed state here, whatever its arrow flag says; other rows get
    // the chevron only if the flag is set.
    QString trailing;
    if (kind == EntryListModel::GroupRow)
        trailing = open ? QStringLiteral("expand_less") : QStringLiteral("expand_more");
    else if (item.arrow)
        trailing = QStringLiteral("chevron_right");
    if (!trailing.isEmpty()) {
        p->drawPixmap(right - 24, content.center().y() - 12,
                      Icons::pixmap(trailing, 24, Theme::color(s.onSurfaceVariant), dpr));
        right -= 24 + 12;
    }
    // In a very narrow row the icons can use up the whole width; the text area is then empty
    // rather than negative.
    const QRect textArea(left, content.top(), qMax(0, right - left), content.height());
    // Only a child can be a notice at this point, as a top-level one has returned above. It shows
    // its title alone.
    if (item.kind == ListItem::Notice)
        drawTexts(p, textArea, item.title, QString(), false, TextStyle::BodyMedium, TextStyle::BodySmall);
    else if (child)
        drawTexts(p, textArea, item.title, item.subtitle, false, TextStyle::BodyLarge, TextStyle::BodySmall,
                  item.subtitleMarkup);
    else
        drawTexts(p, textArea, item.title, item.subtitle, kind == EntryListModel::GroupRow,
                  TextStyle::BodyLarge, TextStyle::BodyMedium, item.subtitleMarkup);
    p->restore();
}

} // namespace tk
