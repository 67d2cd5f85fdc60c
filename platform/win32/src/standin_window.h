#pragma once
// A window of the stand-in: a Qt widget that turns Qt's window events into the messages of its window
// procedure.
#include <windows.h>

#include <QPointer>
#include <QRect>
#include <QWidget>

#include <string>

namespace plivora::win32 {

struct WindowClassRecord;

class StandinWindow : public QWidget {
    Q_OBJECT
public:
    StandinWindow(WindowClassRecord* windowClass, QWidget* parent);

    HWND handle() { return reinterpret_cast<HWND>(static_cast<QWidget*>(this)); }
    LRESULT send(UINT message, WPARAM wParam, LPARAM lParam);
    // Asks the window procedure for its minimum tracking size (WM_GETMINMAXINFO) and keeps the
    // widget at least that large, as Windows does while the user resizes a window.
    void applyMinMaxInfo();

    WindowClassRecord* windowClass = nullptr;
    WNDPROC procedure = nullptr;
    LONG_PTR userData = 0;
    bool creating = true; // until WM_CREATE has been handled
    bool destroying = false;
    int darkTitle = -1;
    // The last geometry set in physical pixels, with the logical geometry it produced: reported back
    // exactly as long as the widget has not moved since, so that rounding never shows.
    QRect physicalGeometry;
    QRect logicalGeometry;

protected:
    bool event(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void watchScreen();
    void onScreenChanged();

    QPointer<QScreen> m_screen;
    qreal m_ratio = 1.0;
};

} // namespace plivora::win32
