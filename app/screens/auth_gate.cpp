/*
 * Shows one of three contents in a single holder: a progress indicator, the sign-in page or the
 * home screen. _check runs once after construction, sets the two flags from the stored session and
 * the server's verdict, and calls rebuild, which replaces the content according to them. A
 * successful sign-in sets its flag and calls rebuild too.
 */
#include "auth_gate.h"

#include "auth.h"

#include <toolkit/circular_progress.h>
#include <toolkit/still_shown.h>

#include <QLoggingCategory>
#include <QTimer>
#include <QVBoxLayout>

// The threshold leaves the debug messages below silent until a logging rule enables them.
Q_LOGGING_CATEGORY(lcGate, "plivora.gate", QtCriticalMsg)

AuthGate::AuthGate(HomeFactory home, std::shared_ptr<ApiService> api, QWidget* parent)
    : tk::Page(QString(), parent), m_home(std::move(home)), m_api(std::move(api)), m_holder(new QWidget) {
    setObjectName(QStringLiteral("AuthGate"));
    auto* layout = new QVBoxLayout(m_holder);
    layout->setContentsMargins(0, 0, 0, 0);
    setBody(m_holder);
    rebuild();
    // The check starts once the gate is in the screen tree (right after it is pushed).
    QTimer::singleShot(0, this, [this] { _check(); });
}

QCoro::Task<> AuthGate::_check() {
    const tk::StillShown shown(this);
    const std::shared_ptr<ApiService> api = m_api;
    bool authenticated = false;
    try {
        authenticated = co_await api->isAuthenticated();
    } catch (const std::exception& error) {
        qCDebug(lcGate) << "reading the stored session failed:" << error.what();
    }
    if (!shown)
        co_return;
    if (!authenticated) {
        m_checking = false;
        m_signedIn = false;
        rebuild();
        co_return;
    }
    // Stays empty when the check throws. Only an explicit false signs the user out; an empty
    // verdict or true leads to the home screen.
    std::optional<bool> verdict;
    try {
        verdict = co_await api->checkSession();
    } catch (const std::exception& error) {
        qCDebug(lcGate) << "session check failed:" << error.what();
    }
    if (!shown)
        co_return;
    if (verdict && !*verdict) {
        try {
            co_await api->logout();
        } catch (const std::exception& error) {
            qCDebug(lcGate) << "sign-out failed:" << error.what();
        }
        if (!shown)
            co_return;
        m_checking = false;
        m_signedIn = false;
    } else {
        m_checking = false;
        m_signedIn = true;
    }
    rebuild();
}

void AuthGate::rebuild() {
    if (m_content) {
        // Out of the screen tree at once, so that its coroutines see it is no longer shown.
        m_content->hide();
        m_content->setParent(nullptr);
        // Deletion is deferred because rebuild can be called from the sign-in page's own callback,
        // while that page's code is still running.
        m_content->deleteLater();
        m_content = nullptr;
    }
    QWidget* content = nullptr;
    if (m_checking) {
        content = new QWidget;
        content->setObjectName(QStringLiteral("AuthGateProgress"));
        auto* layout = new QVBoxLayout(content);
        layout->addWidget(new tk::CircularProgress(40), 0, Qt::AlignCenter);
    } else if (m_signedIn) {
        // Without a factory an empty widget stands in, so m_content is not null after a rebuild.
        content = m_home ? m_home() : new QWidget;
    } else {
        content = new LoginPage(m_api, [this] {
            m_signedIn = true;
            rebuild();
        });
    }
    m_content = content;
    m_holder->layout()->addWidget(content);
    content->show();
    if (isVisible())
        content->setFocus(Qt::OtherFocusReason);
}
