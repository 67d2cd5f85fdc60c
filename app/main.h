#pragma once

// The application's shell: the root of the screen tree and the session gate. The entry point that the
// UI engine calls, plivora_main, is defined in main.cpp.
#include "services/api_service.h"

#include <toolkit/app_root.h>
#include <toolkit/page.h>

#include <QCoroTask>

#include <functional>
#include <memory>

// The root of the screen tree: the root navigator (reached through plivoraNavigatorKey), the overlays
// and the application-wide snack area, with the session gate as the first screen.
class PlivoraApp : public tk::AppRoot {
    Q_OBJECT
public:
    explicit PlivoraApp(QWidget* parent = nullptr);
};

// The session gate: decides once, when it appears, whether the user signs in or goes straight to the
// home screen, by asking the API client whether a session is stored and whether the server still
// accepts it. A session is kept when the server cannot be reached.
class AuthGate : public tk::Page {
    Q_OBJECT
public:
    // Makes the home screen to show once signed in.
    using HomeFactory = std::function<QWidget*()>;

    AuthGate(HomeFactory home, std::shared_ptr<ApiService> api, QWidget* parent = nullptr);

    QCoro::Task<> _check();

    bool isChecking() const { return m_checking; }
    bool isSignedIn() const { return m_signedIn; }
    // What the gate shows: the progress indicator, the sign-in screen or the home screen.
    QWidget* content() const { return m_content; }
    const std::shared_ptr<ApiService>& api() const { return m_api; }

private:
    void rebuild();
    // After a sign-out on the home screen: a new gate, alone on the navigator, asks again.
    void restartAfterSignOut();

    HomeFactory m_home;
    std::shared_ptr<ApiService> m_api;
    bool m_checking = true;
    bool m_signedIn = false;
    QWidget* m_holder;
    QWidget* m_content = nullptr;
};
