#pragma once

#include <toolkit/card.h>

#include <QStringList>

#include <functional>

// A card of the PDF tools screen: icon, title and a subtitle of at most two lines. It starts its
// tool on a tap, Enter or Space, moves the focus to the nearest card with the arrow keys, and takes
// PDFs dropped on it (it shows that it accepts them while they are dragged over).
class PdfToolCard : public tk::Card {
    Q_OBJECT
public:
    PdfToolCard(const QString& icon, const QString& title, const QString& subtitle,
                QWidget* parent = nullptr);

    QString title() const { return m_title; }
    QString subtitle() const { return m_subtitle; }
    // Asked before a drag is accepted (false while a tool runs).
    void setDropAllowed(std::function<bool()> allowed) { m_dropAllowed = std::move(allowed); }
    bool isDropHighlighted() const { return m_dropHighlight; }

signals:
    // Files dropped on the card, in drop order.
    void filesDropped(const QStringList& paths);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void setDropHighlight(bool shown);

    QString m_title;
    QString m_subtitle;
    std::function<bool()> m_dropAllowed;
    bool m_dropHighlight = false;
};
