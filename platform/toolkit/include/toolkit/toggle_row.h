#pragma once

#include <QAbstractButton>

namespace tk {

// What the check row and the switch row share: a checkable row with a title and an optional subtitle,
// toggled by a click anywhere on it, by Space, Enter or Return. Subclasses draw the control.
class ToggleRow : public QAbstractButton {
    Q_OBJECT
public:
    QSize sizeHint() const override;
    const QString& subtitle() const { return m_subtitle; }

protected:
    // `height` and `heightWithSubtitle`: the row's height in logical pixels without and with a subtitle.
    ToggleRow(const QString& title, const QString& subtitle, int height, int heightWithSubtitle,
              QWidget* parent);
    void keyPressEvent(QKeyEvent* event) override;

private:
    QString m_subtitle;
    int m_height;
    int m_heightWithSubtitle;
};

} // namespace tk
