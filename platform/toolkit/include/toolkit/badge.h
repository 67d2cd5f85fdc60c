#pragma once

#include <QWidget>

namespace tk {

// A round badge holding an icon (or a short text) in the primary container colours.
class Badge : public QWidget {
    Q_OBJECT
public:
    explicit Badge(const QString& icon, int diameter = 72, QWidget* parent = nullptr);
    static Badge* withText(const QString& text, int diameter = 20, QWidget* parent = nullptr);

    QSize sizeHint() const override { return {m_diameter, m_diameter}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_icon;
    QString m_text;
    int m_diameter;
};

} // namespace tk
