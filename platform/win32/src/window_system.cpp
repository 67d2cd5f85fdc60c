// Window classes, windows, messages and the message loop on Qt widgets.
#include "standin_window.h"

#include <dwmapi.h>
#include <win32_standin.h>

#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QDBusConnection>
#include <QDBusVariant>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QIcon>
#include <QPointer>
#include <QScreen>
#include <QWindow>

#if __has_include(<xcb/xcb.h>)
#include <QtGui/qguiapplication_platform.h>
#include <xcb/xcb.h>
// Without the XCB headers this stays undefined and setX11ThemeVariant does nothing.
#define PLIVORA_WIN32_XCB 1
#endif

#include <cmath>
#include <deque>
#include <map>
#include <memory>
#include <set>
#include <string>

namespace plivora::win32 {

// Each window keeps a raw pointer to its record, so a record must outlive its windows; liveWindows
// is the count that UnregisterClassW checks for this.
struct WindowClassRecord {
    std::u16string name;
    WNDCLASSW info{};
    int liveWindows = 0;
};

namespace {

std::map<std::u16string, std::unique_ptr<WindowClassRecord>> g_classes;
// The windows from construction until the end of DestroyWindow. Membership decides whether a
// handle is one of ours, so a window has to leave the set before its widget is deleted.
std::set<StandinWindow*> g_windows;
std::deque<MSG> g_posted;
// Set only while GetMessageW waits inside exec(); null means there is no wait to end.
QEventLoop* g_waitingLoop = nullptr;
// Kept apart from the queue, so that messages posted earlier or later are still delivered before
// WM_QUIT. Repeated PostQuitMessage calls before delivery merge into one quit with the last code.
bool g_quitPosted = false;
int g_quitCode = 0;

std::u16string units(LPCWSTR text) {
    std::u16string out;
    for (; text && *text; ++text)
        out += static_cast<char16_t>(*text);
    return out;
}

QString qstring(LPCWSTR text) {
    return QString::fromStdU16String(units(text));
}

// The cast passes through QWidget because handle() builds the handle from that base. The pointer
// is only compared with the set here, so a foreign or outdated handle gives null without being
// dereferenced.
StandinWindow* ours(HWND window) {
    auto* w = reinterpret_cast<StandinWindow*>(reinterpret_cast<QWidget*>(window));
    return g_windows.count(w) ? w : nullptr;
}

// Does no check of its own: the result may be dereferenced only after IsWindow has accepted the
// handle.
QWidget* widget(HWND window) {
    return reinterpret_cast<QWidget*>(window);
}

// Child widgets usually have no native window, so the ratio comes from their top-level window.
// Before that window is native the screen's ratio stands in, then the application's.
qreal ratioOf(QWidget* w) {
    if (QWindow* handle = w->window()->windowHandle())
        return handle->devicePixelRatio();
    if (QScreen* screen = w->screen())
        return screen->devicePixelRatio();
    return qApp ? qApp->devicePixelRatio() : 1.0;
}

// Position and size are rounded separately, so converting back need not give the same numbers: at
// ratio 1.5 a width of 100 becomes 67, and 67 becomes 100.5, rounded to 101.
QRect toLogical(const QRect& physical, qreal ratio) {
    return QRect(qRound(physical.x() / ratio), qRound(physical.y() / ratio), qRound(physical.width() / ratio),
                 qRound(physical.height() / ratio));
}

QRect toPhysical(const QRect& logical, qreal ratio) {
    return QRect(static_cast<int>(std::lround(logical.x() * ratio)),
                 static_cast<int>(std::lround(logical.y() * ratio)),
                 static_cast<int>(std::lround(logical.width() * ratio)),
                 static_cast<int>(std::lround(logical.height() * ratio)));
}

// Geometry relative to the parent (children) or to the desktop (top-level windows), in physical pixels.
QRect physicalGeometryOf(QWidget* w) {
    // While the widget has not moved since the last setPhysicalGeometry, the requested rectangle
    // is returned as it was, so a width of 100 stays 100 and not 101.
    if (StandinWindow* s = ours(reinterpret_cast<HWND>(w)); s && s->geometry() == s->logicalGeometry)
        return s->physicalGeometry;
    return toPhysical(w->geometry(), ratioOf(w));
}

void setPhysicalGeometry(QWidget* w, const QRect& physical) {
    const QRect logical = toLogical(physical, ratioOf(w));
    StandinWindow* s = ours(reinterpret_cast<HWND>(w));
    // Has to be read before setGeometry, which changes what physicalGeometryOf returns.
    const QSize oldSize = s ? physicalGeometryOf(w).size() : QSize();
    w->setGeometry(logical);
    if (s) {
        s->physicalGeometry = physical;
        // Reads the geometry back instead of storing the requested one: Qt enlarges it when it is
        // below the minimum size, and physicalGeometryOf compares with what the widget really has.
        s->logicalGeometry = s->geometry();
        // Qt holds back resize events of hidden widgets until they are shown; Windows sends WM_SIZE at once.
        if (!s->isVisible() && !s->creating && !s->destroying && oldSize != physical.size())
            s->send(WM_SIZE, SIZE_RESTORED, MAKELPARAM(physical.width(), physical.height()));
    }
}

WindowClassRecord* findClass(LPCWSTR className) {
    // An integer atom is a small number in place of a pointer and must not be read as text.
    // Classes are therefore found by name only, not by the value RegisterClassW returned.
    if (!className || IS_INTRESOURCE(className))
        return nullptr;
    auto it = g_classes.find(units(className));
    return it == g_classes.end() ? nullptr : it->second.get();
}

// Does nothing when no wait is running; GetMessageW looks at the queue and the quit flag before it
// waits again.
void wakeLoop() {
    if (g_waitingLoop)
        g_waitingLoop->exit(0);
}

// Sets a property on the native window by which window managers that honour it choose a dark or
// light frame. On platforms other than X11 there is no connection to set it through.
void setX11ThemeVariant(QWidget* w, bool dark) {
#ifdef PLIVORA_WIN32_XCB
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return;
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !x11->connection())
        return;
    xcb_connection_t* c = x11->connection();
    // xcb hands over ownership of the reply, so it is freed here. A failed request gives a null
    // reply, which becomes XCB_ATOM_NONE.
    auto intern = [c](const char* name) {
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
            c, xcb_intern_atom(c, 0, static_cast<uint16_t>(strlen(name)), name), nullptr);
        const xcb_atom_t atom = reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
        free(reply);
        return atom;
    };
    const xcb_atom_t variant = intern("_GTK_THEME_VARIANT");
    const xcb_atom_t utf8 = intern("UTF8_STRING");
    const char* value = dark ? "dark" : "light";
    // Format 8 means the length counts bytes, without the terminating zero: 4 for "dark", 5 for
    // "light".
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, static_cast<xcb_window_t>(w->winId()), variant, utf8, 8,
                        static_cast<uint32_t>(strlen(value)), value);
    // xcb buffers requests; without the flush the change could wait until something else is sent.
    xcb_flush(c);
#else
    Q_UNUSED(w);
    Q_UNUSED(dark);
#endif
}

void broadcastToTopLevels(UINT message) {
    // A window procedure may create or destroy windows while it handles the message, so the loop
    // runs over a copy and looks up each pointer in the live set before using it.
    const std::set<StandinWindow*> windows = g_windows;
    for (StandinWindow* w : windows) {
        if (g_windows.count(w) && w->isWindow() && !w->destroying)
            w->send(message, 0, 0);
    }
}

// Follows the desktop portal's setting changes, as Windows announces colour changes to top-level windows.
class PortalWatcher : public QObject {
    Q_OBJECT
public:
    // The empty service name accepts the signal from whichever sender owns the path. The
    // connection is made by signature, so the slot's parameter types must match those of the D-Bus
    // signal.
    PortalWatcher() {
        QDBusConnection::sessionBus().connect(QString(), QStringLiteral("/org/freedesktop/portal/desktop"),
                                              QStringLiteral("org.freedesktop.portal.Settings"),
                                              QStringLiteral("SettingChanged"), this,
                                              SLOT(settingChanged(QString, QString, QDBusVariant)));
    }
public slots:
    // The new value is not passed on. The message only tells windows to ask again, for example
    // through RegGetValueW, which queries the portal afresh.
    void settingChanged(const QString& group, const QString& key, const QDBusVariant&) {
        if (group == QLatin1String("org.freedesktop.appearance") && key == QLatin1String("color-scheme"))
            broadcastToTopLevels(WM_DWMCOLORIZATIONCOLORCHANGED);
    }
};

// Called for each new top-level window but creates one watcher at most, which lives as long as the
// process. Without a session bus nothing is created and a later call tries again.
void watchPortal() {
    static PortalWatcher* watcher = nullptr;
    if (!watcher && QDBusConnection::sessionBus().isConnected())
        watcher = new PortalWatcher;
}

} // namespace

// The procedure is copied from the class, so SetWindowLongPtrW can replace it for one window
// without touching the others.
StandinWindow::StandinWindow(WindowClassRecord* cls, QWidget* parent)
    : QWidget(parent, parent ? Qt::Widget : Qt::Window), windowClass(cls), procedure(cls->info.lpfnWndProc) {
    // DestroyWindow alone decides when the widget is deleted.
    setAttribute(Qt::WA_DeleteOnClose, false);
    // Clicks and Tab do not give the window the focus; an explicit SetFocus still does.
    setFocusPolicy(Qt::NoFocus);
}

// Calls the procedure directly and returns its result, without passing through the queue of posted
// messages.
LRESULT StandinWindow::send(UINT message, WPARAM wParam, LPARAM lParam) {
    return procedure ? procedure(handle(), message, wParam, lParam)
                     : DefWindowProcW(handle(), message, wParam, lParam);
}

void StandinWindow::applyMinMaxInfo() {
    MINMAXINFO info{};
    send(WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
    // The structure starts zeroed, so a procedure that ignores the message leaves the present
    // minimum unchanged.
    if (info.ptMinTrackSize.x <= 0 && info.ptMinTrackSize.y <= 0)
        return;
    // The procedure answers in physical pixels: 600 by 400 at ratio 1.5 becomes a logical minimum
    // of 400 by 267.
    const QRect logical = toLogical(QRect(0, 0, info.ptMinTrackSize.x, info.ptMinTrackSize.y), ratioOf(this));
    setMinimumSize(logical.size());
}

bool StandinWindow::event(QEvent* event) {
    switch (event->type()) {
    case QEvent::ApplicationFontChange:
        if (isWindow() && !destroying)
            send(WM_FONTCHANGE, 0, 0);
        break;
    case QEvent::ThemeChange:
        if (isWindow() && !destroying)
            send(WM_DWMCOLORIZATIONCOLORCHANGED, 0, 0);
        break;
    // Qt has created or replaced the native window, so the ratio and the screen signal must be
    // taken from the new one.
    case QEvent::WinIdChange:
        watchScreen();
        break;
    default:
        break;
    }
    return QWidget::event(event);
}

void StandinWindow::closeEvent(QCloseEvent* event) {
    // Closing is the window procedure's decision: default processing destroys the window.
    event->ignore();
    // Once destruction has begun, the procedure must not be asked again whether to close.
    // Otherwise an unhandled WM_CLOSE reaches DefWindowProcW, which calls DestroyWindow.
    if (!destroying)
        send(WM_CLOSE, 0, 0);
}

void StandinWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // During creation the procedure has not finished WM_CREATE; CreateWindowExW sends the first
    // WM_SIZE itself afterwards.
    if (creating || destroying)
        return;
    const QRect physical = physicalGeometryOf(this);
    const WPARAM kind = isMinimized() ? SIZE_MINIMIZED : isMaximized() ? SIZE_MAXIMIZED : SIZE_RESTORED;
    send(WM_SIZE, kind, MAKELPARAM(physical.width(), physical.height()));
}

void StandinWindow::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isWindow() && !destroying)
        send(WM_ACTIVATE, isActiveWindow() ? WA_ACTIVE : WA_INACTIVE, 0);
}

void StandinWindow::watchScreen() {
    QWindow* handle = windowHandle();
    if (!handle || !isWindow())
        return;
    m_ratio = handle->devicePixelRatio();
    // The function can run again for the same native window; the unique connection keeps one
    // screen change from being reported twice.
    connect(handle, &QWindow::screenChanged, this, &StandinWindow::onScreenChanged, Qt::UniqueConnection);
}

void StandinWindow::onScreenChanged() {
    QWindow* handle = windowHandle();
    if (!handle || destroying)
        return;
    const qreal ratio = handle->devicePixelRatio();
    // A move between screens of equal ratio changes no pixel sizes, so no message is sent.
    if (qFuzzyCompare(ratio, m_ratio))
        return;
    // Windows suggests the rectangle that keeps the window's logical size on the new monitor.
    const QRect old = physicalGeometryOf(this);
    const qreal factor = ratio / m_ratio;
    // Updated after the factor is computed but before the message: a further screen change during
    // the handler is then measured from the new ratio.
    m_ratio = ratio;
    // The position stays and the size scales: a width of 800 going from ratio 1.0 to 1.5 is
    // suggested as 1200.
    RECT suggested{old.x(), old.y(), old.x() + static_cast<LONG>(old.width() * factor),
                   old.y() + static_cast<LONG>(old.height() * factor)};
    // 96 DPI is ratio 1.0, so 1.5 gives 144; both words carry the same value for the two axes.
    const WORD dpi = static_cast<WORD>(std::lround(96 * ratio));
    send(WM_DPICHANGED, MAKEWPARAM(dpi, dpi), reinterpret_cast<LPARAM>(&suggested));
    // The procedure's minimum is in physical pixels and now corresponds to another logical size.
    applyMinMaxInfo();
}

int darkTitleHint(HWND window) {
    StandinWindow* w = ours(window);
    return w ? w->darkTitle : -1;
}

// Tells an unknown class (-1) from a registered one without windows (0).
int classWindowCount(LPCWSTR className) {
    WindowClassRecord* cls = findClass(className);
    return cls ? cls->liveWindows : -1;
}

} // namespace plivora::win32

using plivora::win32::StandinWindow;
using plivora::win32::WindowClassRecord;
using namespace plivora::win32;

ATOM RegisterClassW(const WNDCLASSW* windowClass) {
    if (!windowClass || !windowClass->lpszClassName || IS_INTRESOURCE(windowClass->lpszClassName)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const std::u16string name = units(windowClass->lpszClassName);
    if (g_classes.count(name)) {
        SetLastError(ERROR_CLASS_ALREADY_EXISTS);
        return 0;
    }
    auto record = std::make_unique<WindowClassRecord>();
    record->name = name;
    // Copies the structure only. The icon and cursor handles in it still point to the caller's
    // objects, which must exist whenever a window of the class is created.
    record->info = *windowClass;
    record->info.lpszClassName = nullptr; // the caller's text need not outlive the call
    record->info.lpszMenuName = nullptr;
    g_classes[name] = std::move(record);
    static ATOM next = 0xC000;
    return next++;
}

BOOL UnregisterClassW(LPCWSTR className, HINSTANCE) {
    WindowClassRecord* cls = findClass(className);
    if (!cls) {
        SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
        return FALSE;
    }
    // Erasing the record now would leave the windowClass pointers of these windows dangling.
    if (cls->liveWindows > 0) {
        SetLastError(ERROR_CLASS_HAS_WINDOWS);
        return FALSE;
    }
    g_classes.erase(cls->name);
    return TRUE;
}

BOOL GetClassInfoW(HINSTANCE, LPCWSTR className, WNDCLASSW* windowClass) {
    WindowClassRecord* cls = findClass(className);
    if (!cls || !windowClass) {
        SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
        return FALSE;
    }
    *windowClass = cls->info;
    // The stored name was cleared at registration, so the caller gets its own pointer back, valid
    // as long as its own text.
    windowClass->lpszClassName = className;
    return TRUE;
}

// Sends WM_NCCREATE, WM_CREATE, for top-level windows WM_GETMINMAXINFO, and then WM_SIZE, all
// before the handle is returned. The procedure therefore has to work with the handle it is passed,
// not with one the caller stores afterwards.
HWND CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y,
                     int width, int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param) {
    WindowClassRecord* cls = findClass(className);
    if (!cls) {
        SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
        return nullptr;
    }
    if (!qApp) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    if (parent && !IsWindow(parent)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    auto* w = new StandinWindow(cls, parent ? widget(parent) : nullptr);
    // Registered before the first message, since calls the procedure makes with its handle succeed
    // only for windows in the set.
    g_windows.insert(w);
    ++cls->liveWindows;
    const HWND hwnd = w->handle();
    if (windowName)
        w->setWindowTitle(qstring(windowName));
    // The class handles are cast back to the Qt objects they point to, as LoadIconW and
    // LoadCursorW supply them.
    if (cls->info.hIcon)
        w->setWindowIcon(*reinterpret_cast<QIcon*>(cls->info.hIcon));
    if (cls->info.hCursor)
        w->setCursor(*reinterpret_cast<QCursor*>(cls->info.hCursor));
    if (!parent) {
        (void)w->winId(); // the native window exists from creation on, as on Windows
        watchPortal();
    }
    // Starts from the geometry Qt chose, which CW_USEDEFAULT keeps. With a default x the value of
    // y is ignored, and with a default width so is the height.
    QRect physical = physicalGeometryOf(w);
    if (x != CW_USEDEFAULT)
        physical.moveTo(x, y);
    if (width != CW_USEDEFAULT)
        physical.setSize(QSize(width, height));
    // The creating flag is still set, so this sends no WM_SIZE.
    setPhysicalGeometry(w, physical);

    // The structure lists height before width and y before x.
    CREATESTRUCTW create{param,        instance,          menu,
                         parent,       physical.height(), physical.width(),
                         physical.y(), physical.x(),      static_cast<LONG>(style),
                         windowName,   className,         exStyle};
    // Zero cancels the creation, so a procedure must return nonzero here or pass the message to
    // DefWindowProcW. DestroyWindow still sends WM_DESTROY and WM_NCDESTROY, where state attached
    // so far can be released.
    if (!w->send(WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&create))) {
        DestroyWindow(hwnd);
        return nullptr;
    }
    if (w->send(WM_CREATE, 0, reinterpret_cast<LPARAM>(&create)) == -1) {
        DestroyWindow(hwnd);
        return nullptr;
    }
    // From here on resize events reach the procedure.
    w->creating = false;
    if (!parent)
        w->applyMinMaxInfo();
    w->send(WM_SIZE, SIZE_RESTORED, MAKELPARAM(physical.width(), physical.height()));
    if (style & WS_VISIBLE)
        w->show();
    return hwnd;
}

BOOL DestroyWindow(HWND window) {
    StandinWindow* w = ours(window);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    // A nested call, for example from the WM_DESTROY handler, must not send the messages or lower
    // the class count a second time.
    if (w->destroying)
        return TRUE;
    w->destroying = true;
    // The parent hears WM_DESTROY before its children and WM_NCDESTROY after them.
    w->send(WM_DESTROY, 0, 0);
    // Child windows of ours go with their parent; foreign content (another component's window) is only
    // detached, since its owner deletes it.
    for (QObject* child : w->children()) {
        if (auto* cw = qobject_cast<QWidget*>(child)) {
            if (ours(reinterpret_cast<HWND>(cw))) {
                DestroyWindow(reinterpret_cast<HWND>(cw));
            } else {
                cw->hide();
                cw->setParent(nullptr);
            }
        }
    }
    // The last message of the destruction is sent while the window is still registered, so its
    // handler can still read the user data through the handle.
    w->send(WM_NCDESTROY, 0, 0);
    g_windows.erase(w);
    // When the last window of a class is gone, UnregisterClassW accepts the class, even though the
    // widget itself is deleted later.
    --w->windowClass->liveWindows;
    w->hide();
    w->deleteLater(); // the widget may be inside its own event handler
    return TRUE;
}

BOOL IsWindow(HWND window) {
    if (ours(window))
        return TRUE;
    if (!window)
        return FALSE;
    // Foreign windows are checked against the application's widgets.
    for (QWidget* w : QApplication::allWidgets()) {
        if (w == widget(window))
            return TRUE;
    }
    return FALSE;
}

BOOL IsWindowVisible(HWND window) {
    return window && IsWindow(window) && widget(window)->isVisible();
}

BOOL ShowWindow(HWND window, int command) {
    if (!IsWindow(window))
        return FALSE;
    QWidget* w = widget(window);
    // The result is the visibility before the call, not whether the command succeeded.
    const BOOL wasVisible = w->isVisible() ? TRUE : FALSE;
    switch (command) {
    case SW_HIDE:
        w->hide();
        break;
    case SW_SHOWMINIMIZED:
    case SW_MINIMIZE:
        w->showMinimized();
        break;
    case SW_SHOWMAXIMIZED:
        w->showMaximized();
        break;
    case SW_SHOWNORMAL:
    case SW_RESTORE:
    case SW_SHOWDEFAULT:
        if (w->isWindow())
            w->showNormal();
        else
            w->show();
        break;
    default:
        w->show();
        break;
    }
    return wasVisible;
}

BOOL MoveWindow(HWND window, int x, int y, int width, int height, BOOL repaint) {
    if (!IsWindow(window))
        return FALSE;
    setPhysicalGeometry(widget(window), QRect(x, y, width, height));
    if (repaint)
        widget(window)->update();
    return TRUE;
}

BOOL SetWindowPos(HWND window, HWND, int x, int y, int cx, int cy, UINT flags) {
    if (!IsWindow(window))
        return FALSE;
    // Begins with the current rectangle, so SWP_NOMOVE keeps the position and SWP_NOSIZE the size.
    QRect physical = physicalGeometryOf(widget(window));
    if (!(flags & SWP_NOMOVE))
        physical.moveTo(x, y);
    if (!(flags & SWP_NOSIZE))
        physical.setSize(QSize(cx, cy));
    setPhysicalGeometry(widget(window), physical);
    if (!(flags & SWP_NOACTIVATE) && widget(window)->isWindow() && widget(window)->isVisible())
        widget(window)->activateWindow();
    return TRUE;
}

HWND SetParent(HWND child, HWND newParent) {
    if (!IsWindow(child) || (newParent && !IsWindow(newParent))) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    QWidget* c = widget(child);
    QWidget* previous = c->parentWidget();
    // Read before the parent changes, because Qt then moves the widget and the ratio may become
    // that of another window.
    const QRect physical = physicalGeometryOf(c);
    // Without a parent the widget becomes a top-level window of its own.
    c->setParent(newParent ? widget(newParent) : nullptr, newParent ? Qt::Widget : Qt::Window);
    setPhysicalGeometry(c, physical);
    // Content windows are created visible; Qt hides a widget when it changes parent.
    if (newParent)
        c->show();
    return reinterpret_cast<HWND>(previous);
}

HWND GetParent(HWND window) {
    if (!IsWindow(window))
        return nullptr;
    return reinterpret_cast<HWND>(widget(window)->parentWidget());
}

HWND SetFocus(HWND window) {
    HWND previous = reinterpret_cast<HWND>(QApplication::focusWidget());
    if (!window)
        return previous;
    if (!IsWindow(window)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    widget(window)->setFocus(Qt::OtherFocusReason);
    return previous;
}

HWND GetFocus() {
    return reinterpret_cast<HWND>(QApplication::focusWidget());
}

BOOL GetClientRect(HWND window, LPRECT rect) {
    if (!rect || !IsWindow(window))
        return FALSE;
    const QRect physical = physicalGeometryOf(widget(window));
    *rect = RECT{0, 0, physical.width(), physical.height()};
    return TRUE;
}

BOOL GetWindowRect(HWND window, LPRECT rect) {
    if (!rect || !IsWindow(window))
        return FALSE;
    QWidget* w = widget(window);
    QRect physical = physicalGeometryOf(w);
    // A child's geometry is relative to its parent, while the result is in screen coordinates, so
    // only its position is replaced.
    if (!w->isWindow()) {
        const QPoint origin = toPhysical(QRect(w->mapToGlobal(QPoint(0, 0)), QSize()), ratioOf(w)).topLeft();
        physical.moveTo(origin);
    }
    *rect = RECT{physical.left(), physical.top(), physical.left() + physical.width(),
                 physical.top() + physical.height()};
    return TRUE;
}

LONG_PTR GetWindowLongPtrW(HWND window, int index) {
    if (StandinWindow* w = ours(window)) {
        if (index == GWLP_USERDATA)
            return w->userData;
        if (index == GWLP_WNDPROC)
            return reinterpret_cast<LONG_PTR>(w->procedure);
    } else if (IsWindow(window) && index == GWLP_USERDATA) {
        return widget(window)->property("plivora.win32.userdata").value<qlonglong>();
    }
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
}

LONG_PTR SetWindowLongPtrW(HWND window, int index, LONG_PTR value) {
    LONG_PTR previous = 0;
    if (StandinWindow* w = ours(window)) {
        if (index == GWLP_USERDATA) {
            previous = w->userData;
            w->userData = value;
            return previous;
        }
        if (index == GWLP_WNDPROC) {
            previous = reinterpret_cast<LONG_PTR>(w->procedure);
            // The returned old procedure lets a replacement pass on messages it does not handle.
            w->procedure = reinterpret_cast<WNDPROC>(value);
            return previous;
        }
    } else if (IsWindow(window) && index == GWLP_USERDATA) {
        previous = widget(window)->property("plivora.win32.userdata").value<qlonglong>();
        // Foreign widgets have no field for user data, so it is kept as a dynamic property; one
        // that was never set reads as 0.
        widget(window)->setProperty("plivora.win32.userdata", QVariant::fromValue<qlonglong>(value));
        return previous;
    }
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
}

LRESULT DefWindowProcW(HWND window, UINT message, WPARAM, LPARAM) {
    switch (message) {
    // CreateWindowExW takes zero as a refusal, so default processing has to agree.
    case WM_NCCREATE:
        return TRUE;
    case WM_CLOSE:
        DestroyWindow(window);
        return 0;
    default:
        return 0;
    }
}

LRESULT SendMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (StandinWindow* w = ours(window))
        return w->send(message, wParam, lParam);
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
}

BOOL PostMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // A null window is allowed; GetMessageW returns such a message, and DispatchMessageW drops it.
    if (window && !ours(window)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    // Queued before the wake-up, so that the awakened GetMessageW finds it. If the window is
    // destroyed first, the message stays queued and its dispatch fails with
    // ERROR_INVALID_WINDOW_HANDLE.
    g_posted.push_back(MSG{window, message, wParam, lParam, 0, POINT{0, 0}});
    wakeLoop();
    return TRUE;
}

void PostQuitMessage(int exitCode) {
    g_quitPosted = true;
    g_quitCode = exitCode;
    wakeLoop();
}

// Runs the Qt event loop until a message is posted; WM_QUIT comes once the queue is empty, as on
// Windows. An exit of the Qt loop that nobody posted (QCoreApplication::exit) counts as a quit.
BOOL GetMessageW(LPMSG message, HWND, UINT, UINT) {
    if (!message) {
        SetLastError(ERROR_INVALID_PARAMETER);
        // There are three results: TRUE for a message, FALSE for WM_QUIT and -1 for an error, so a
        // loop has to test for greater than 0.
        return -1;
    }
    for (;;) {
        if (!g_posted.empty()) {
            *message = g_posted.front();
            g_posted.pop_front();
            return TRUE;
        }
        if (g_quitPosted) {
            // The quit is delivered once; a later call waits again.
            g_quitPosted = false;
            *message = MSG{nullptr, WM_QUIT, static_cast<WPARAM>(g_quitCode), 0, 0, POINT{0, 0}};
            return FALSE;
        }
        if (!qApp) {
            SetLastError(ERROR_INVALID_HANDLE);
            return -1;
        }
        QEventLoop loop;
        g_waitingLoop = &loop;
        // Qt's own window events are handled inside this call and reach the window procedures
        // through send(), without being returned as messages.
        const int code = loop.exec();
        g_waitingLoop = nullptr;
        // The next pass of the outer loop turns this into WM_QUIT with the loop's exit code.
        if (g_posted.empty() && !g_quitPosted) {
            g_quitPosted = true;
            g_quitCode = code;
        }
    }
}

BOOL TranslateMessage(const MSG*) {
    return FALSE;
}

LRESULT DispatchMessageW(const MSG* message) {
    if (!message || !message->hwnd)
        return 0;
    return SendMessageW(message->hwnd, message->message, message->wParam, message->lParam);
}

HMONITOR MonitorFromPoint(POINT point, DWORD flags) {
    if (!qApp)
        return nullptr;
    QScreen* nearest = nullptr;
    qint64 best = -1;
    for (QScreen* screen : QGuiApplication::screens()) {
        const QRect physical = toPhysical(screen->geometry(), screen->devicePixelRatio());
        if (physical.contains(point.x, point.y))
            return reinterpret_cast<HMONITOR>(screen);
        // Zero while the point lies within the screen's span on this axis. For a screen covering 0
        // to 1919 by 0 to 1079, the point (2000, 500) gives dx 81, dy 0 and a squared distance of
        // 6561.
        const qint64 dx = point.x < physical.left()    ? physical.left() - point.x
                          : point.x > physical.right() ? point.x - physical.right()
                                                       : 0;
        const qint64 dy = point.y < physical.top()      ? physical.top() - point.y
                          : point.y > physical.bottom() ? point.y - physical.bottom()
                                                        : 0;
        const qint64 distance = dx * dx + dy * dy;
        // The strict comparison keeps the first of two equally distant screens.
        if (best < 0 || distance < best) {
            best = distance;
            nearest = screen;
        }
    }
    if (flags == MONITOR_DEFAULTTONEAREST)
        return reinterpret_cast<HMONITOR>(nearest);
    if (flags == MONITOR_DEFAULTTOPRIMARY)
        return reinterpret_cast<HMONITOR>(QGuiApplication::primaryScreen());
    return nullptr;
}

HMONITOR MonitorFromWindow(HWND window, DWORD flags) {
    QWidget* w = IsWindow(window) ? widget(window) : nullptr;
    if (QScreen* screen = w ? w->screen() : nullptr)
        return reinterpret_cast<HMONITOR>(screen);
    return flags == MONITOR_DEFAULTTONEAREST || flags == MONITOR_DEFAULTTOPRIMARY
               ? reinterpret_cast<HMONITOR>(QGuiApplication::primaryScreen())
               : nullptr;
}

BOOL GetMonitorInfoW(HMONITOR monitor, LPMONITORINFO info) {
    // The caller must fill in cbSize before the call.
    if (!qApp || !info || info->cbSize != sizeof(MONITORINFO))
        return FALSE;
    // The handle is searched among the present screens before use, so that of a removed monitor
    // gives FALSE.
    for (QScreen* screen : QGuiApplication::screens()) {
        if (reinterpret_cast<HMONITOR>(screen) != monitor)
            continue;
        auto rect = [screen](const QRect& logical) {
            // RECT's right and bottom are exclusive, whereas QRect::right() is one less: x 0 and
            // width 1920 give 1919 there and 1920 here.
            const QRect p = toPhysical(logical, screen->devicePixelRatio());
            return RECT{p.left(), p.top(), p.left() + p.width(), p.top() + p.height()};
        };
        info->rcMonitor = rect(screen->geometry());
        info->rcWork = rect(screen->availableGeometry());
        info->dwFlags = screen == QGuiApplication::primaryScreen() ? 1 : 0; // MONITORINFOF_PRIMARY
        return TRUE;
    }
    return FALSE;
}

HCURSOR LoadCursorW(HINSTANCE instance, LPCWSTR cursorName) {
    if (instance || cursorName != IDC_ARROW)
        return nullptr;
    // Created on first use and kept, since window classes hold on to the handle.
    static QCursor* arrow = new QCursor(Qt::ArrowCursor);
    return reinterpret_cast<HCURSOR>(arrow);
}

// Icon resources of the program are Qt resources named ":/win32/icons/<id>.png".
HICON LoadIconW(HINSTANCE, LPCWSTR iconName) {
    if (!IS_INTRESOURCE(iconName))
        return nullptr;
    static std::map<ULONG_PTR, std::unique_ptr<QIcon>> icons;
    const auto id = reinterpret_cast<ULONG_PTR>(iconName);
    // The look-up inserts an empty entry, which is removed again when the file is missing. A
    // loaded icon stays in the map, so its handle remains valid and later calls return the same
    // one.
    auto& icon = icons[id];
    if (!icon) {
        const QString path = QStringLiteral(":/win32/icons/%1.png").arg(id);
        if (!QFile::exists(path)) {
            icons.erase(id);
            SetLastError(ERROR_FILE_NOT_FOUND);
            return nullptr;
        }
        icon = std::make_unique<QIcon>(path);
    }
    return reinterpret_cast<HICON>(icon.get());
}

// The window manager draws and scales the frames here; nothing to enable.
BOOL EnableNonClientDpiScaling(HWND window) {
    return IsWindow(window);
}

HRESULT DwmSetWindowAttribute(HWND window, DWORD attribute, LPCVOID value, DWORD size) {
    StandinWindow* w = ours(window);
    if (!w)
        return E_HANDLE;
    // 20 is the immersive dark mode attribute (19 on Windows 10 before 20H1).
    if ((attribute != 20 && attribute != 19) || !value || size != sizeof(BOOL))
        return E_INVALIDARG;
    const bool dark = *static_cast<const BOOL*>(value) != 0;
    w->darkTitle = dark ? 1 : 0;
    // Only a top-level window has a frame to colour; for a child the value is just remembered for
    // darkTitleHint.
    if (w->isWindow())
        setX11ThemeVariant(w, dark);
    return S_OK;
}

#include "window_system.moc"
