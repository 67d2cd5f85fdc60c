#pragma once

#include <toolkit/button.h>

#include <toolkit/navigator.h>

#include <QPointer>
#include <QVariant>
#include <QWidget>

class QVBoxLayout;

namespace tk {

class AppBar;
class Button;
class Fab;
class Navigator;
class TabView;

// A full page of the navigator: an app bar, a body, an optional floating action button and an
// optional bar at the bottom. A page is "mounted" from its push until it is popped or replaced;
// screen coroutines check that (StillShown) after every wait.
class Page : public QWidget {
    Q_OBJECT
public:
    explicit Page(const QString& title = {}, QWidget* parent = nullptr);
    ~Page() override;

    // The app bar, made on first use; a page that never asks for it has none.
    AppBar* appBar();
    bool hasAppBar() const { return m_appBar != nullptr; }
    void setTitle(const QString& title);

    // The body fills the space between the app bar and the bottom bar; the page owns it.
    template <typename W> W* setBody(W* body) {
        setBodyWidget(body);
        return body;
    }
    QWidget* body() const { return m_body; }
    // Tabs: the tab bar goes under the app bar's title, the tab view becomes the body.
    TabView* setTabs(TabView* tabs);
    Fab* setFab(Fab* fab);
    Fab* fab() const { return m_fab; }
    void setBottomBar(QWidget* bar);
    QWidget* bottomBar() const { return m_bottomBar; }
    // The button that Enter activates when the focused control does not use Enter itself.
    void setDefaultButton(Button* button) { m_defaultButton = button; }

    // A translucent dark layer with a busy indicator over the body (not the app bar); the body
    // takes no input while it is up.
    void setBusyLayer(bool shown);
    bool isBusyLayerShown() const;

    bool isMounted() const { return m_mounted; }
    Navigator* navigator() const { return m_navigator; }
    // Pops this page with `result` (what its push completes with).
    void pop(const QVariant& result = {});

protected:
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    friend class Navigator;
    void setBodyWidget(QWidget* body);
    void placeFloating();
    void keepClearOfFab();

    QVBoxLayout* m_layout;
    AppBar* m_appBar = nullptr;
    QWidget* m_body = nullptr;
    QWidget* m_bottomBar = nullptr;
    Fab* m_fab = nullptr;
    QWidget* m_busyLayer = nullptr;
    QPointer<Button> m_defaultButton;
    QPointer<Navigator> m_navigator;
    QPointer<QWidget> m_lastFocus;
    bool m_mounted = false;
};

} // namespace tk
