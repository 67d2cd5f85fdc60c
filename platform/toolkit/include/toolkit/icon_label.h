#pragma once

#include <QColor>
#include <QWidget>

namespace tk {

// A glyph of the icon font drawn in a colour; follows the disabled state.
class IconLabel : public QWidget {
    Q_OBJECT
public:
    explicit IconLabel(const QString& name, int size = 24, QWidget* parent = nullptr);

    void setIcon(const QString& name);
    QString iconName() const { return m_name; }
    void setColor(const QColor& color);

    QSize sizeHint() const override { return {m_size, m_size}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_name;
    int m_size;
    QColor m_color;
};

} // namespace tk
