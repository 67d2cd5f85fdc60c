/*
 * Shows a scrolling list of cards, where a row is either painted from its record or holds a live
 * widget. setRows() hands the records to the model, which shortens their texts, and then puts the
 * widgets in place. The delegate measures and paints the rows straight from those records.
 * geometryOf() is the one source of positions inside a card, shared by painting, tooltips and
 * mouse hits. Clicks, keys and context-menu requests lead to activate() or openMenu(), which use
 * the handlers stored in the record.
 */
#include "categories_sharing_card_list.h"

#include <toolkit/icons.h>
#include <toolkit/text.h>
#include <toolkit/theme.h>

#include <QAbstractListModel>
#include <QContextMenuEvent>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QToolTip>
#include <QVBoxLayout>

namespace {

// The title, chip and line heights are used both by sizeHint(), which reserves the space, and by
// geometryOf(), which places the parts, so a new part of a card has to be counted in both.
constexpr int kPadding = 14;
constexpr int kTitleHeight = 22;
constexpr int kChipHeight = 22;
constexpr int kLineHeight = 20;
constexpr int kMenuButton = 40;
constexpr int kFlatHeight = 56;

constexpr int kMaxSubtitleLines = 6;

// A card as it is drawn: the texts from the server bounded once, here, so that neither the layout, the
// paint nor the tooltip of a hover ever measures megabytes (the screens keep the records whole).
CardRow shownRow(CardRow row) {
    if (row.widget)
        return row;
    row.title = tk::boundedText(row.title, 500, 1);
    row.chip = tk::boundedText(row.chip, 100, 1);
    // Two passes: the whole text is first cut to 3000 characters and 6 lines, then each line to
    // 500, because one line alone could otherwise use up the 3000.
    QStringList lines =
        tk::boundedText(row.subtitle, 500 * kMaxSubtitleLines, kMaxSubtitleLines).split(u'\n');
    for (QString& line : lines)
        line = tk::boundedText(line, 500, 1);
    row.subtitle = lines.join(u'\n');
    return row;
}

int subtitleLines(const CardRow& row) {
    return row.subtitle.isEmpty() ? 0 : int(row.subtitle.count(u'\n')) + 1;
}

QFont titleFont(bool flat) {
    QFont font = tk::Theme::font(tk::TextStyle::BodyLarge);
    if (!flat)
        font.setWeight(QFont::DemiBold);
    return font;
}

// Holds a screen's widget in a row.
class Holder : public QWidget {
public:
    explicit Holder(QWidget* content) {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(content);
    }
};

} // namespace

// Holds the records behind the list. The delegate and the view read rows directly, while data()
// serves texts to Qt, accessibility included.
class CardListModel : public QAbstractListModel {
public:
    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : int(rows.size());
    }
    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid() || index.row() >= rows.size())
            return {};
        const CardRow& row = rows[index.row()];
        if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
            return row.widget ? QVariant() : QVariant(row.title);
        if (role == Qt::AccessibleDescriptionRole)
            return row.subtitle;
        return {};
    }
    Qt::ItemFlags flags(const QModelIndex& index) const override {
        if (!index.isValid() || index.row() >= rows.size())
            return Qt::NoItemFlags;
        return rows[index.row()].widget ? Qt::ItemIsEnabled : Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    }
    void set(QList<CardRow> list) {
        beginResetModel();
        for (CardRow& row : list)
            row = shownRow(std::move(row));
        rows = std::move(list);
        endResetModel();
    }
    void replace(int row, CardRow card) {
        rows[row] = shownRow(std::move(card));
        emit dataChanged(index(row), index(row));
    }

    // Already shortened by shownRow(), as set() and replace() are the only writers.
    QList<CardRow> rows;
};

namespace {

// Where the parts of a card go inside its row.
struct CardGeometry {
    QRectF card;
    QRect icon;
    QRect title;
    QRect chip;
    QRect subtitle;
    QRect menu;
};

// Works inwards from the row's rectangle: icon at the left, menu button at the right, and the text
// block centred vertically in between. For a flat row of 400 by 56 at the origin with a one-line
// subtitle and no chip, the icon starts at x 16, the text runs from x 56 to 383, and the block of
// 22 + 20 = 42 starts at y 27 - 21 = 6.
CardGeometry geometryOf(const CardRow& row, const QRect& r, bool flat) {
    CardGeometry g;
    const QMargins m = flat ? QMargins(0, 0, 0, 0) : tk::Theme::cardMargins;
    g.card = QRectF(r.left() + m.left(), r.top() + m.top(), r.width() - m.left() - m.right(),
                    r.height() - m.top() - m.bottom());
    const QRect content = g.card.toRect().adjusted(16, 0, -8, 0);
    int left = content.left();
    int right = content.right();
    g.icon = QRect(left, content.center().y() - 12, 24, 24);
    left += 24 + 16;
    // Flat rows and rows without entries leave g.menu null, and callers use that to tell that
    // there is no button.
    if (!flat && !row.menu.isEmpty()) {
        // QRect::right() is the last pixel inside, hence the + 1: with right at 391 the button
        // covers 352 to 391, and the text then ends at 347, 4 pixels short of it.
        g.menu =
            QRect(right - kMenuButton + 1, content.center().y() - kMenuButton / 2, kMenuButton, kMenuButton);
        right -= kMenuButton + 4;
    } else {
        right -= 8;
    }
    const int width = qMax(0, right - left + 1);
    const int lines = subtitleLines(row);
    const int total = kTitleHeight + (row.chip.isEmpty() ? 0 : kChipHeight + 4) + lines * kLineHeight;
    int top = content.center().y() - total / 2;
    g.title = QRect(left, top, width, kTitleHeight);
    top += kTitleHeight;
    if (!row.chip.isEmpty()) {
        QFont font = tk::Theme::font(tk::TextStyle::LabelMedium);
        const int chipWidth = QFontMetrics(font).horizontalAdvance(row.chip) + 20;
        g.chip = QRect(left, top + 2, qMin(chipWidth, width), kChipHeight);
        top += kChipHeight + 4;
    }
    g.subtitle = QRect(left, top, width, lines * kLineHeight);
    return g;
}

class CardDelegate : public QStyledItemDelegate {
public:
    CardDelegate(CardListModel* model, CardList* view)
        : QStyledItemDelegate(view), m_model(model), m_view(view) {}

    // Painted rows get their height from counting lines, while a widget may need more height when
    // it is narrower. The viewport width is preferred; the option's rectangle serves while the
    // viewport has none.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const CardRow& row = m_model->rows[index.row()];
        const int available =
            m_view->viewport()->width() > 0 ? m_view->viewport()->width() : option.rect.width();
        if (row.widget)
            return {available, row.widget->hasHeightForWidth() ? row.widget->heightForWidth(available)
                                                               : row.widget->sizeHint().height()};
        const int lines = subtitleLines(row);
        // The base height of 56 has room for the title and one subtitle line; each further line
        // adds 20, so three lines give 96.
        if (m_view->isFlat())
            return {available, kFlatHeight + qMax(0, lines - 1) * kLineHeight};
        const QMargins m = tk::Theme::cardMargins;
        // A card without a subtitle still reserves one line. Leaving out the theme's margins, a
        // one-line card is 28 + 22 + 20 = 70 high, and a chip makes it 96.
        return {available, m.top() + m.bottom() + 2 * kPadding + kTitleHeight +
                               (row.chip.isEmpty() ? 0 : kChipHeight + 4) + qMax(1, lines) * kLineHeight};
    }

    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const CardRow& row = m_model->rows[index.row()];
        if (row.widget)
            return;
        const tk::ColorScheme& s = tk::Theme::colors();
        const bool flat = m_view->isFlat();
        const CardGeometry g = geometryOf(row, option.rect, flat);
        const bool focused = m_view->hasFocus() && m_view->currentIndex() == index;
        const bool hover = option.state & QStyle::State_MouseOver;
        const qreal dpr = p->device()->devicePixelRatioF();
        // The painter is shared by the rows, so the pen, the font, the hints and the opacity set
        // for the menu icon must be undone at the end.
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        const qreal radius = flat ? 12 : tk::Theme::cardRadius;
        QPainterPath path;
        path.addRoundedRect(g.card.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
        if (!flat) {
            p->setPen(QPen(tk::Theme::color(s.outlineVariant, 0.6), 1));
            p->setBrush(tk::Theme::color(s.surfaceContainerLowest));
            p->drawPath(path);
        }
        // An ordinary card gets no tint, because a left click on its body does nothing; only its
        // menu button reacts.
        if (hover && (flat || row.checkable)) {
            p->setPen(Qt::NoPen);
            p->setBrush(tk::Theme::color(s.onSurface, 0.05));
            p->drawPath(path);
        }
        if (focused) {
            p->setPen(QPen(tk::Theme::color(s.primary), 2));
            p->setBrush(Qt::NoBrush);
            p->drawRoundedRect(g.card.adjusted(1, 1, -1, -1), radius - 1, radius - 1);
        }
        const QString icon = row.checkable ? (row.checked ? QStringLiteral("check_box")
                                                          : QStringLiteral("check_box_outline_blank"))
                                           : row.icon;
        if (!icon.isEmpty())
            p->drawPixmap(g.icon.topLeft(), tk::Icons::pixmap(icon, 24, tk::Theme::color(s.primary), dpr));

        const QFont tf = titleFont(flat);
        p->setFont(tf);
        p->setPen(tk::Theme::color(s.onSurface));
        p->drawText(g.title, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                    QFontMetrics(tf).elidedText(row.title, Qt::ElideRight, g.title.width()));
        if (!row.chip.isEmpty()) {
            p->setPen(Qt::NoPen);
            p->setBrush(tk::Theme::color(s.secondaryContainer));
            p->drawRoundedRect(QRectF(g.chip), 8, 8);
            const QFont cf = tk::Theme::font(tk::TextStyle::LabelMedium);
            p->setFont(cf);
            p->setPen(tk::Theme::color(s.onSecondaryContainer));
            p->drawText(g.chip, Qt::AlignCenter | Qt::TextSingleLine,
                        QFontMetrics(cf).elidedText(row.chip, Qt::ElideRight, g.chip.width() - 8));
        }
        if (!row.subtitle.isEmpty()) {
            const QFont sf = tk::Theme::font(tk::TextStyle::BodyMedium);
            p->setFont(sf);
            p->setPen(tk::Theme::color(s.onSurfaceVariant));
            const QFontMetrics sm(sf);
            const QStringList lines = row.subtitle.split(u'\n');
            for (int i = 0; i < lines.size(); ++i)
                p->drawText(QRect(g.subtitle.left(), g.subtitle.top() + i * kLineHeight, g.subtitle.width(),
                                  kLineHeight),
                            Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                            sm.elidedText(lines[i], Qt::ElideRight, g.subtitle.width()));
        }
        if (!g.menu.isNull()) {
            const bool enabled = row.menuEnabled;
            // The hover state covers the whole row, so the cursor is mapped to the viewport, where
            // g.menu lies, to tell whether it is over the button.
            const QPoint mouse = m_view->viewport()->mapFromGlobal(QCursor::pos());
            if (enabled && hover && g.menu.contains(mouse)) {
                p->setPen(Qt::NoPen);
                p->setBrush(tk::Theme::color(s.onSurface, 0.08));
                p->drawEllipse(g.menu);
            }
            p->setOpacity(enabled ? 1.0 : 0.38);
            // For a 40-pixel button starting at 0, center() is 19, and 19 - 11 = 8 leaves 8 pixels
            // on each side of the 24-pixel icon.
            p->drawPixmap(g.menu.center().x() - 11, g.menu.center().y() - 11,
                          tk::Icons::pixmap(QStringLiteral("more_vert"), 24,
                                            tk::Theme::color(s.onSurfaceVariant), dpr));
        }
        p->restore();
    }

    // Picks one tooltip in order: the menu button, a title cut by its width, then a cut subtitle
    // line. It measures with the same fonts and rectangles as paint(), so a tooltip matches what
    // was elided.
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override {
        if (event->type() != QEvent::ToolTip || !index.isValid())
            return QStyledItemDelegate::helpEvent(event, view, option, index);
        const CardRow& row = m_model->rows[index.row()];
        if (row.widget)
            return false;
        const CardGeometry g = geometryOf(row, option.rect, m_view->isFlat());
        QString tip;
        if (!g.menu.isNull() && g.menu.contains(event->pos()))
            tip = QStringLiteral("Plus d’options");
        else if (QFontMetrics(titleFont(m_view->isFlat())).horizontalAdvance(row.title) > g.title.width())
            tip = row.title;
        else {
            // A subtitle line cut by the width is also shown whole.
            const QFontMetrics sm(tk::Theme::font(tk::TextStyle::BodyMedium));
            for (const QString& line : row.subtitle.split(u'\n'))
                if (sm.horizontalAdvance(line) > g.subtitle.width())
                    tip = row.title + u'\n' + row.subtitle;
        }
        if (tip.isEmpty()) {
            QToolTip::hideText();
            return true;
        }
        QToolTip::showText(event->globalPos(), tip, view);
        return true;
    }

private:
    CardListModel* m_model;
    CardList* m_view;
};

} // namespace

CardList::CardList(QWidget* parent) : QListView(parent), m_model(new CardListModel(this)) {
    setModel(m_model);
    setItemDelegate(new CardDelegate(m_model, this));
    setUniformItemSizes(false);
    setLayoutMode(QListView::Batched);
    setBatchSize(500);
    setResizeMode(QListView::Adjust);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setMouseTracking(true);
    viewport()->setAttribute(Qt::WA_Hover);
    setFrameShape(QFrame::NoFrame);
    viewport()->setAutoFillBackground(false);
    setSpacing(0);
    verticalScrollBar()->setSingleStep(24);
    setFocusPolicy(Qt::StrongFocus);
}

CardList::~CardList() = default;

void CardList::setRows(QList<CardRow> rows) {
    // A model reset clears the current index, so the place is remembered as a row number. It
    // refers to the position, not to a record: if the new list is too short for it, no row becomes
    // current.
    const int current = currentIndex().isValid() ? currentIndex().row() : -1;
    const int scroll = verticalScrollBar()->value();
    m_model->set(std::move(rows));
    installWidgets();
    // A rebuild keeps the place of the user in the list.
    if (current >= 0 && current < m_model->rowCount())
        setCurrentIndex(m_model->index(current));
    // Last, because making a row current can scroll the list; the scroll bar limits the value to
    // its new range.
    verticalScrollBar()->setValue(scroll);
}

void CardList::updateRow(int row, CardRow card) {
    // Changing to, from or between widgets is refused, because replace() neither installs nor
    // removes one; such a change needs setRows().
    if (row < 0 || row >= m_model->rowCount() || card.widget || m_model->rows[row].widget)
        return;
    m_model->replace(row, std::move(card));
}

int CardList::rowCount() const {
    return m_model->rowCount();
}

// The pointer leads into the model's list and is good only until the rows change, so code that
// runs a handler copies the handler first.
const CardRow* CardList::rowAt(int row) const {
    return row >= 0 && row < m_model->rowCount() ? &m_model->rows[row] : nullptr;
}

void CardList::setFlat(bool flat) {
    m_flat = flat;
    scheduleDelayedItemsLayout();
}

QRect CardList::menuButtonRect(int row) const {
    const CardRow* card = rowAt(row);
    if (!card || card->widget)
        return {};
    return geometryOf(*card, visualRect(m_model->index(row)), m_flat).menu;
}

// Returns null when the row has nothing to open, and contextMenuEvent() relies on that to pass the
// request on. popup() does not wait for a choice, so the menu is still open when this returns.
QMenu* CardList::openMenu(int row) {
    const CardRow* card = rowAt(row);
    if (!card || card->widget || card->menu.isEmpty() || !card->menuEnabled || m_flat)
        return nullptr;
    if (m_menu)
        m_menu->close();
    // Scrolling comes before menuButtonRect() is asked, since the button's position depends on it.
    scrollTo(m_model->index(row));
    setCurrentIndex(m_model->index(row));
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setFont(tk::Theme::font(tk::TextStyle::BodyLarge));
    QAction* first = nullptr;
    for (const CardMenuEntry& entry : card->menu) {
        QAction* action = menu->addAction(entry.text);
        action->setEnabled(entry.enabled);
        if (!first && entry.enabled)
            first = action;
        // Each action keeps its own copy of the handler, so an open menu still works after
        // setRows() has replaced the records. An empty handler makes the entry do nothing.
        connect(action, &QAction::triggered, this, [handler = entry.onTrigger] {
            if (handler)
                handler();
        });
    }
    m_menu = menu;
    const QRect button = menuButtonRect(row);
    menu->popup(viewport()->mapToGlobal(button.isNull() ? visualRect(m_model->index(row)).center()
                                                        : button.bottomLeft()));
    // Opened from the keyboard or the mouse, the arrows reach the entries at once.
    if (first)
        menu->setActiveAction(first);
    return menu;
}

void CardList::activate(int row) {
    const CardRow* card = rowAt(row);
    if (!card || card->widget)
        return;
    if (card->checkable) {
        if (card->onToggle) {
            // Copied before the call: the handler may rebuild the rows, which would destroy the
            // stored function while it runs.
            const std::function<void()> toggle = card->onToggle;
            toggle();
        }
        return;
    }
    openMenu(row);
}

void CardList::keyPressEvent(QKeyEvent* event) {
    const int row = currentIndex().isValid() ? currentIndex().row() : -1;
    const bool menuKey = event->key() == Qt::Key_Menu ||
                         (event->key() == Qt::Key_F10 && event->modifiers() & Qt::ShiftModifier);
    if (row >= 0 && menuKey) {
        openMenu(row);
        return;
    }
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // In a list of check boxes Enter belongs to the dialog around it (it confirms); Space toggles.
        if (const CardRow* card = rowAt(row); card && card->checkable) {
            event->ignore();
            return;
        }
        [[fallthrough]];
    case Qt::Key_Space:
        if (row >= 0 && rowAt(row) && !rowAt(row)->widget) {
            activate(row);
            return;
        }
        break;
    case Qt::Key_Delete:
        // Delete follows the same switch as the menu button, so onDelete does not run for a card
        // whose menu is disabled. The handler is copied for the reason given in activate().
        if (const CardRow* card = rowAt(row); card && card->onDelete && card->menuEnabled) {
            const std::function<void()> remove = card->onDelete;
            remove();
            return;
        }
        break;
    default:
        break;
    }
    QListView::keyPressEvent(event);
}

void CardList::mouseReleaseEvent(QMouseEvent* event) {
    // The row is found before the base class runs, as slots called from there may change the list.
    // Afterwards the record is looked up anew by number, and rowAt() returns null if that number
    // is out of range.
    const QModelIndex index = indexAt(event->position().toPoint());
    QListView::mouseReleaseEvent(event);
    if (event->button() != Qt::LeftButton || !index.isValid())
        return;
    const CardRow* card = rowAt(index.row());
    if (!card || card->widget)
        return;
    if (card->checkable) {
        activate(index.row());
        return;
    }
    if (menuButtonRect(index.row()).contains(event->position().toPoint()))
        openMenu(index.row());
}

void CardList::contextMenuEvent(QContextMenuEvent* event) {
    // From the keyboard the mouse may be anywhere, so the current row is used instead of the one
    // under the cursor.
    const QModelIndex index = event->reason() == QContextMenuEvent::Mouse
                                  ? indexAt(viewport()->mapFromGlobal(event->globalPos()))
                                  : currentIndex();
    if (index.isValid() && openMenu(index.row()))
        event->accept();
    else
        event->ignore();
}

void CardList::resizeEvent(QResizeEvent* event) {
    QListView::resizeEvent(event);
    // Only widgets can change height with the width, so the rows are laid out again if there is at
    // least one, and the search stops there.
    for (const CardRow& row : m_model->rows)
        if (row.widget) {
            scheduleDelayedItemsLayout();
            break;
        }
}

// Must follow each model reset, as the view drops its row widgets then. Rows that already have one
// are skipped, and setIndexWidget() gives the holder to the view, which then owns it.
void CardList::installWidgets() {
    for (int row = 0; row < m_model->rowCount(); ++row) {
        QWidget* widget = m_model->rows[row].widget;
        if (!widget || indexWidget(m_model->index(row)))
            continue;
        widget->show();
        setIndexWidget(m_model->index(row), new Holder(widget));
    }
}
