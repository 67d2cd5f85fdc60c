#pragma once

#include <QList>
#include <QString>
#include <QStyledItemDelegate>

namespace tk {

// The runs of a markup subtitle (HTML-escaped text with <b>…</b>): the text of each, and whether it
// is bold.
struct TextRun {
    QString text;
    bool bold = false;
};
QList<TextRun> markupRuns(const QString& markup);
// The markup's text without its tags.
QString markupText(const QString& markup);

class EntryListModel;

// Paints the rows of an EntryList as cards; sizes come from the row kind alone, so laying out
// 20,000 rows measures no text.
class EntryDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    EntryDelegate(EntryListModel* model, QObject* parent);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    static constexpr int headingHeight = 48;
    static constexpr int entryHeight = 80;
    static constexpr int childHeight = 60;
    static constexpr int noticeHeight = 120;

private:
    EntryListModel* m_model;
};

} // namespace tk
