#pragma once

#include <QPushButton>

#include <functional>

namespace tk {

// The extended floating action button of a page (icon and label); it can be disabled.
class Fab : public QPushButton {
    Q_OBJECT
public:
    Fab(const QString& icon, const QString& label, QWidget* parent = nullptr);
    Fab* onClick(std::function<void()> handler);

protected:
    void changeEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QString m_icon;
};

} // namespace tk
