#pragma once

#include <QToolButton>

#include <functional>

namespace tk {

// A round button that shows one icon, with a tooltip; a toggle shows `checkedIcon` when checked.
class IconButton : public QToolButton {
    Q_OBJECT
public:
    explicit IconButton(const QString& icon, const QString& tooltip = {}, QWidget* parent = nullptr);

    IconButton* onClick(std::function<void()> handler);
    void setIconName(const QString& icon);
    QString iconName() const { return m_icon; }
    void setIconColor(QRgb color);
    void setIconSize(int size);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void refresh();
    QString m_icon;
    QRgb m_color;
    int m_size = 24;
};

} // namespace tk
