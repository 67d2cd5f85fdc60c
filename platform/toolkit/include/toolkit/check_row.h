#pragma once

#include <QAbstractButton>

namespace tk {

// A row with a check box, a title and a subtitle; a click anywhere on it toggles.
class CheckRow : public QAbstractButton {
    Q_OBJECT
public:
    explicit CheckRow(const QString& title, const QString& subtitle = {}, QWidget* parent = nullptr);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QString m_subtitle;
};

} // namespace tk
