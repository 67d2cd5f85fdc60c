#pragma once

#include <QQueue>
#include <QStringList>
#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;
class QTimer;

namespace tk {

// The one message area at the bottom of the window. Messages are shown one at a time, in order,
// each for its duration (4 s unless told otherwise); the area belongs to the AppRoot, so a message
// outlives the page that showed it. The area is the bubble alone, placed above the open sheet or
// dialog, or above the current page's bottom bar and floating button, so that it never covers a
// control of theirs; long texts are cut (boundedText).
class SnackArea : public QWidget {
    Q_OBJECT
public:
    static constexpr int defaultDuration = 4000;

    explicit SnackArea(QWidget* root);

    // Shows `text` in the area of the most recent AppRoot (nothing when there is none).
    static void show(const QString& text, int durationMs = defaultDuration);

    void enqueue(const QString& text, int durationMs = defaultDuration);
    // A message with one action button ("Ouvrir le dossier"); a click runs `action` and dismisses it.
    static void showWithAction(const QString& text, const QString& actionText, std::function<void()> action,
                               int durationMs = defaultDuration);
    void enqueue(const QString& text, int durationMs, const QString& actionText,
                 std::function<void()> action);
    // The action of the message on screen (empty when it has none), and its click.
    QString currentActionText() const;
    void triggerAction();
    // The message on screen, empty when none.
    QString currentText() const { return m_current; }
    int pendingCount() const { return int(m_queue.size()); }
    void dismissCurrent();
    // Places the bubble for the window as it is now (the AppRoot calls it on every change).
    void place();

signals:
    void messageShown(const QString& text);
    void messageHidden(const QString& text);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void showNext();

    struct Message {
        QString text;
        int duration;
        QString actionText;
        std::function<void()> action;
    };
    QQueue<Message> m_queue;
    QString m_current;
    QLabel* m_label;
    QPushButton* m_action;
    std::function<void()> m_onAction;
    QTimer* m_timer;
};

// Shorthand for SnackArea::show.
inline void showSnack(const QString& text, int durationMs = SnackArea::defaultDuration) {
    SnackArea::show(text, durationMs);
}

} // namespace tk
