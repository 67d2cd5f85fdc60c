#pragma once

#include "services/api_service.h"

#include <toolkit/page.h>

#include <QCoroTask>

#include <functional>
#include <memory>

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

    HomeFactory m_home;
    std::shared_ptr<ApiService> m_api;
    bool m_checking = true;
    bool m_signedIn = false;
    QWidget* m_holder;
    QWidget* m_content = nullptr;
};
