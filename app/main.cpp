// The application shell: its entry point (called by the UI engine with the view to build the root in),
// the root PlivoraApp and the session gate AuthGate.
#include "main.h"
#include "services/detach.h"

#include "auth.h"
#include "desktop/desktop_platform.h"
#include "screens/home_page.h"
#include "shell_navigation.h"
#include "update_dialog.h"

#include <plivora_app.h>

#include <toolkit/circular_progress.h>
#include <toolkit/focus_order.h>
#include <toolkit/navigator.h> // navigator_key.h needs the complete type
#include <toolkit/navigator_key.h>
#include <toolkit/still_shown.h>
#include <toolkit/theme.h>

#include <QApplication>
#include <QLocale>
#include <QLoggingCategory>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

Q_LOGGING_CATEGORY(lcGate, "plivora.gate", QtCriticalMsg)

PlivoraApp::PlivoraApp(QWidget* parent) : tk::AppRoot(&tk::plivoraNavigatorKey(), parent) {
    setObjectName(QStringLiteral("PlivoraApp"));
    setWindowTitle(QStringLiteral("Plivora"));
    // One locale; every text on screen is a French literal of its screen.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    auto api = std::make_shared<ApiService>();
    // The home screen opens the screens of app/'s top through the shell's navigation.
    auto navigation = std::make_shared<const ShellNavigation>();
    detach(navigator()->push(new AuthGate([api, navigation] { return new HomePage(api, navigation); }, api)),
           "session gate");
}

AuthGate::AuthGate(HomeFactory home, std::shared_ptr<ApiService> api, QWidget* parent)
    : tk::Page(QString(), parent), m_home(std::move(home)), m_api(std::move(api)), m_holder(new QWidget) {
    setObjectName(QStringLiteral("AuthGate"));
    auto* layout = new QVBoxLayout(m_holder);
    layout->setContentsMargins(0, 0, 0, 0);
    setBody(m_holder);
    rebuild();
    // The check starts once the gate is in the screen tree (right after it is pushed).
    QTimer::singleShot(0, this, [this] { detach(_check(), "session check"); });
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

void AuthGate::restartAfterSignOut() {
    if (tk::Navigator* navigator = tk::Navigator::of(this))
        navigator->replaceAll(new AuthGate(m_home, m_api));
}

void AuthGate::rebuild() {
    if (m_content) {
        // Out of the screen tree at once, so that its coroutines see it is no longer shown.
        m_content->hide();
        m_content->setParent(nullptr);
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
        content = m_home ? m_home() : new QWidget;
        if (auto* home = qobject_cast<HomePage*>(content))
            connect(home, &HomePage::signedOut, this, &AuthGate::restartAfterSignOut);
    } else {
        content = new LoginPage(m_api, [this] {
            m_signedIn = true;
            rebuild();
        });
    }
    m_content = content;
    m_holder->layout()->addWidget(content);
    content->show();
    if (isVisible() && !tk::focusFirst(content))
        content->setFocus(Qt::OtherFocusReason);
}

namespace {

// Two seconds after the first frame, the update check for the root navigator's current screen; it does
// nothing when no screen is mounted then (the home screen starts its own check later).
void startUpdateCheck() {
    tk::Page* context = tk::plivoraNavigatorKey().currentContext();
    if (context && tk::NavigatorKey::isMounted(context))
        detach(UpdateDialog::check(context), "update check");
}

void onFirstFrame(void* userData) {
    auto* root = static_cast<QPointer<QWidget>*>(userData);
    if (*root)
        QTimer::singleShot(2000, root->data(), &startUpdateCheck);
    delete root;
}

} // namespace

extern "C" Q_DECL_EXPORT int plivora_main(const PlivoraAppContext* context) {
    if (!context || context->struct_size < sizeof(PlivoraAppContext) || !context->root_parent)
        return 1;
    auto* application = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (!application)
        return 1;
    // The preferences file lives in the application-data folder named after the program.
    QCoreApplication::setApplicationName(QStringLiteral("Plivora"));
    static bool themed = false;
    if (!themed) {
        tk::Theme::apply(*application);
        themed = true;
    }
    auto* view = static_cast<QWidget*>(context->root_parent);
    // The engine's view takes the keyboard for the window: a screen reader names it as the program.
    view->setAccessibleName(QStringLiteral("Plivora"));
    auto* layout = new QVBoxLayout(view);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* root = new PlivoraApp(view);
    layout->addWidget(root);
    Platform::install(new DesktopPlatform(*context, root));
    if (context->add_next_frame_callback)
        context->add_next_frame_callback(context->engine, &onFirstFrame, new QPointer<QWidget>(root));
    return 0;
}
