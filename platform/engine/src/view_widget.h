#pragma once
#include <QPointer>
#include <QWidget>

#include <functional>
#include <vector>

namespace plivora::engine {

// The engine's view: the widget in which the application builds its screens. A frame is one drawing of
// the view; while the view is hidden (the host shows its window only after the first frame), frames are
// drawn offscreen, so the application's widgets are laid out and painted before anything is shown.
class ViewWidget : public QWidget {
    Q_OBJECT
public:
    explicit ViewWidget(QWidget* parent = nullptr);

    void addFrameCallback(std::function<void()> callback);
    void requestFrame();

protected:
    void paintEvent(QPaintEvent* event) override;
    // Like a native view, it hands the keyboard back to the control inside that last had it when the
    // host gives it the focus (on the window's activation, after a dialog or a switch of windows).
    void focusInEvent(QFocusEvent* event) override;

private:
    void drawHiddenFrame();
    void fireFrameCallbacks();

    std::vector<std::function<void()>> m_frameCallbacks;
    QPointer<QWidget> m_lastFocus;
    bool m_hiddenFrameScheduled = false;
    bool m_fireScheduled = false;
};

} // namespace plivora::engine
