#pragma once

#include <QAbstractButton>

namespace tk {

// A row with a title (and subtitle) and a switch at its end; a click anywhere on it toggles.
class SwitchRow : public QAbstractButton {
    Q_OBJECT
public:
    explicit SwitchRow(const QString& title, const QString& subtitle = {}, QWidget* parent = nullptr);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QString m_subtitle;
};

} // namespace tk
