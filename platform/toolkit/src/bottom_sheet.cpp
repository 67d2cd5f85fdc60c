/*
 * Builds a modal card that rests on the bottom edge of its area, with a handle, an optional title
 * and a scrolling column of content. Widgets and entries go into that column, and an entry without
 * a handler of its own closes the sheet with its result. Because a scroll area hides the height of
 * what it holds, the card's height is summed by hand from its parts.
 */
#include <toolkit/bottom_sheet.h>
#include <toolkit/list_entry.h>
#include <toolkit/text.h>

#include <QFrame>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

namespace tk {

namespace {
class Handle : public QWidget {
public:
    using QWidget::QWidget;
    QSize sizeHint() const override { return {32, 22}; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(Theme::color(Theme::colors().onSurfaceVariant, 0.4));
        // The bar is 4 high at y 9, which leaves 9 free above and below within the hinted height
        // of 22.
        p.drawRoundedRect(QRectF(width() / 2.0 - 16, 9, 32, 4), 2, 2);
    }
};
} // namespace

BottomSheet::BottomSheet(const QString& title, QWidget* parent)
    : ModalOverlay(parent), m_content(new QWidget) {
    m_card->setObjectName(QStringLiteral("tkSheetCard"));
    auto* layout = new QVBoxLayout(m_card);
    layout->setContentsMargins(0, 0, 0, 16);
    layout->setSpacing(4);
    layout->addWidget(new Handle(m_card));
    if (!title.isEmpty()) {
        auto* label = text(title, TextStyle::TitleLarge, 0, m_card);
        label->setContentsMargins(24, 4, 24, 8);
        layout->addWidget(label);
    }
    auto* scroll = new QScrollArea(m_card);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setFocusPolicy(Qt::NoFocus); // a frame, no stop of Tab
    m_content->setAttribute(Qt::WA_TranslucentBackground);
    auto* contentLayout = new QVBoxLayout(m_content);
    contentLayout->setContentsMargins(8, 0, 8, 0);
    contentLayout->setSpacing(0);
    scroll->setWidget(m_content);
    scroll->viewport()->setAutoFillBackground(false);
    // Has to follow setWidget, which turns autoFillBackground on for the widget it takes; set
    // earlier, it would be undone and the content would paint over the card.
    m_content->setAutoFillBackground(false);
    layout->addWidget(scroll, 1);
    // The scroll area stops layout requests: the sheet grows with its content itself.
    m_content->installEventFilter(this);
}

void BottomSheet::addWidget(QWidget* widget) {
    m_content->layout()->addWidget(widget);
}

// The result counts only when onClick is empty. With a handler the click just runs it, and the
// sheet stays open unless the handler closes it.
ListEntry* BottomSheet::addEntry(const QString& icon, const QString& title, const QString& subtitle,
                                 std::function<void()> onClick, const QVariant& result) {
    auto* entry = new ListEntry(icon, title, subtitle);
    if (onClick)
        entry->onClick(std::move(onClick));
    else
        entry->onClick([this, result] { close(result); });
    addWidget(entry);
    return entry;
}

// Example: an untitled sheet whose content is 200 high, in an area 800 high from y 0. Margins give
// 16, the handle 22, the scroll area 200 + 4 and the one gap 4, so the card is 246 high and starts
// at y 554.
QRect BottomSheet::cardGeometry(const QRect& area) const {
    const int width = qMin(area.width(), 640);
    // The card's own height, with the scrolling content at its full height.
    QLayout* layout = m_card->layout();
    int height = layout->contentsMargins().top() + layout->contentsMargins().bottom();
    for (int i = 0; i < layout->count(); ++i) {
        QWidget* w = layout->itemAt(i)->widget();
        if (qobject_cast<QScrollArea*>(w)) {
            // A column without height-for-width items (plain entries) has only its size hint.
            QLayout* content = m_content->layout();
            height += (content->hasHeightForWidth() ? content->totalHeightForWidth(width)
                                                    : content->totalSizeHint().height()) +
                      4;
        } else if (w)
            height += w->hasHeightForWidth() ? w->heightForWidth(width) : w->sizeHint().height();
        height += i > 0 ? layout->spacing() : 0;
    }
    // Nine tenths of the area is the limit (720 of 800); beyond it the scroll area, the only item
    // with stretch, gives way and scrolls.
    height = qMin(height, area.height() * 9 / 10);
    // QRect::bottom() is top + height - 1, so the 1 is added back to make the card touch the edge.
    return QRect(area.center().x() - width / 2, area.bottom() + 1 - height, width, height);
}

QWidget* BottomSheet::defaultFocus() const {
    // isVisibleTo asks whether the widget would show once the content does, so the search also
    // works before the sheet is on screen. A sheet with nothing to focus gives null.
    for (auto* w : m_content->findChildren<QWidget*>())
        if (w->isVisibleTo(m_content) && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus))
            return w;
    return nullptr;
}

} // namespace tk
