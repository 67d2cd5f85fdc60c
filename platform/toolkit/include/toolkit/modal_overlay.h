#pragma once

#include <QCoroTask>
#include <QVariant>
#include <QWidget>

#include <memory>

class QFrame;
class QVBoxLayout;

namespace tk {

struct Completion;

// What dialogs and bottom sheets share: a scrim over the whole window and a card on it. open()
// shows it above everything and completes with the value given to close(), or with an empty
// QVariant when it is dismissed (a tap on the scrim, Esc) or its window goes away. The overlay
// deletes itself once closed: read its fields in the action handlers, not after the co_await.
class ModalOverlay : public QWidget {
    Q_OBJECT
public:
    ~ModalOverlay() override;

    // A tap on the scrim and Esc dismiss the overlay; both on by default.
    void setDismissible(bool dismissible);
    void setBarrierDismissible(bool dismissible) { m_barrierDismissible = dismissible; }
    void setEscapeDismissible(bool dismissible) { m_escapeDismissible = dismissible; }
    bool isBarrierDismissible() const { return m_barrierDismissible; }
    bool isEscapeDismissible() const { return m_escapeDismissible; }
    // The widget that takes the focus on open (else the first input, else the default action).
    void setInitialFocus(QWidget* widget) { m_initialFocus = widget; }
    // Gives the focus to the control the overlay opens with (its initial focus, else its first
    // field, else its card).
    void focusInitial();

    // Shows the overlay over the window of `context` (any widget of the screen tree).
    QCoro::Task<QVariant> open(QWidget* context);
    void close(const QVariant& result = {});
    bool isOpen() const { return m_open; }

    QFrame* card() const { return m_card; }
    // Esc arrived while this is the top overlay.
    void escape();

protected:
    explicit ModalOverlay(QWidget* parent = nullptr);
    // Where the card goes inside the overlay's rectangle.
    virtual QRect cardGeometry(const QRect& area) const = 0;
    virtual QWidget* defaultFocus() const { return nullptr; }
    // Places the card again (its content changed size) and moves the message area out of its way.
    void relayoutCard();
    bool eventFilter(QObject* watched, QEvent* event) override;
    virtual void activateDefault() {}

    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool focusNextPrevChild(bool next) override;

    QFrame* m_card;
    QColor m_scrim;

private:
    friend class OverlayHost;
    std::shared_ptr<Completion> m_completion;
    QWidget* m_initialFocus = nullptr;
    QPointer<QWidget> m_previousFocus;
    bool m_barrierDismissible = true;
    bool m_escapeDismissible = true;
    bool m_open = false;
};

} // namespace tk
