#pragma once

#include <QPushButton>

#include <functional>

namespace tk {

class CircularProgress;

// A push button of the design language. Busy shows a small progress indicator in place of the
// label and disables the button. Enter or Space activates it when it has the focus.
class Button : public QPushButton {
    Q_OBJECT
public:
    enum Variant { Filled, Tonal, Outlined, Text, Link };

    explicit Button(const QString& text, Variant variant = Filled, QWidget* parent = nullptr);
    Button(const QString& icon, const QString& text, Variant variant = Filled, QWidget* parent = nullptr);

    Button* onClick(std::function<void()> handler);
    void setIconName(const QString& icon);
    void setBusy(bool busy);
    bool isBusy() const { return m_busy; }
    // Stretches the button over the width of its row.
    void setFullWidth(bool full);
    Variant variant() const { return m_variant; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void refreshIcon();

    Variant m_variant;
    QString m_iconName;
    QString m_label;
    CircularProgress* m_spinner = nullptr;
    bool m_busy = false;
    bool m_enabledBeforeBusy = true;
};

} // namespace tk
