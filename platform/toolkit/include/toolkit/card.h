#pragma once

#include <QFrame>

#include <functional>

class QVBoxLayout;

namespace tk {

// A flat card (radius 18, outer margins 16/6). A card with a click handler shows hover and focus,
// and Enter or Space activates it.
class Card : public QFrame {
    Q_OBJECT
public:
    enum Tone { Surface, Error, Info };

    explicit Card(QWidget* parent = nullptr);
    explicit Card(Tone tone, QWidget* parent = nullptr);

    template <typename W> W* add(W* widget) {
        addWidget(widget);
        return widget;
    }
    QVBoxLayout* contentLayout() const { return m_layout; }
    Card* onClick(std::function<void()> handler);
    void setTone(Tone tone);
    // Inner padding (16 unless set).
    void setPadding(int padding);
    // The outer margins (16/6); a card added to another card has none.
    void setOuterMargins(bool outer);

signals:
    void clicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void addWidget(QWidget* widget);

    QVBoxLayout* m_layout;
    Tone m_tone = Surface;
    int m_padding = 16;
    bool m_outer = true;
    bool m_clickable = false;
    bool m_hover = false;
};

} // namespace tk
