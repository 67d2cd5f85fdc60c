#pragma once

#include "fake_platform.h"
#include "loopback_server.h"
#include "models/json_text.h"
#include "services/api_service.h"
#include "services/store/credential_store.h"
#include "services/store/preferences_store.h"
#include "services/update_service.h"
#include "task_runner.h"
#include "test_home.h"

#include <toolkit/app_bar.h>
#include <toolkit/app_root.h>
#include <toolkit/button.h>
#include <toolkit/icon_button.h>
#include <toolkit/navigator.h>
#include <toolkit/page.h>
#include <toolkit/snack_area.h>
#include <toolkit/text_field.h>

#include <QCoroTimer>
#include <QTest>

#include <memory>

using namespace std::chrono_literals;

// A fresh home, a loopback server, the fake platform and a shown application root whose navigator
// holds the screens under test.
struct ScreensFixture {
    TestHome home;
    LoopbackServer server;
    FakePlatform platform;
    std::unique_ptr<tk::AppRoot> root;
    std::shared_ptr<ApiService> api;

    ScreensFixture() {
        if (!server.start())
            qFatal("loopback server did not start");
        api = makeApi();
        root = std::make_unique<tk::AppRoot>();
        root->resize(1000, 700);
        root->show();
        UpdateService::resetForNewRun();
    }
    ~ScreensFixture() {
        root.reset();
        // Widgets deleted later go now, before the home and the server.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    std::shared_ptr<ApiService> makeApi() {
        return std::make_shared<ApiService>(server.baseUrl(), 1500ms, 800ms, 1000ms, 1500ms, 1500ms);
    }
    tk::Navigator* navigator() const { return root->navigator(); }
    tk::SnackArea* snacks() const { return root->snacks(); }

    // Shows `widget` in a page of its own, the way the session gate shows its screens.
    tk::Page* mount(QWidget* widget) {
        auto* page = new tk::Page;
        page->setBody(widget);
        navigator()->push(page);
        return page;
    }

    void signIn(const QString& token = QStringLiteral("tok-1"),
                const QString& email = QStringLiteral("ana@exemple.fr")) {
        QVERIFY_TASK(runTask(CredentialStore::write(QString::fromLatin1(ApiService::kTokenKey), token)));
        home.preferences().setString(QString::fromLatin1(ApiService::kEmailKey), email);
        home.preferences().setBool(QString::fromLatin1(ApiService::kSessionActiveKey), true);
    }
    std::optional<QString> storedToken() {
        CredentialStore::clearCache();
        const auto read = runTask(CredentialStore::read(QString::fromLatin1(ApiService::kTokenKey)));
        return TASK_SUCCEEDS(read) ? *read.value : std::nullopt;
    }
    // Every message shown in the snack area from now on.
    std::shared_ptr<QStringList> recordSnacks() {
        auto shown = std::make_shared<QStringList>();
        QObject::connect(snacks(), &tk::SnackArea::messageShown, snacks(),
                         [shown](const QString& text) { shown->append(text); });
        return shown;
    }
};

template <typename T> T* findIn(QWidget* parent, const QString& name = {}) {
    return parent ? parent->findChild<T*>(name) : nullptr;
}
