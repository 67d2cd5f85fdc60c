#pragma once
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

private:
    void drawHiddenFrame();
    void fireFrameCallbacks();

    std::vector<std::function<void()>> m_frameCallbacks;
    bool m_hiddenFrameScheduled = false;
    bool m_fireScheduled = false;
};

} // namespace plivora::engine
