/*
 * Gives each test a home of its own, a scripted loopback server and an ApiService aimed at that
 * server, with helpers that put a token in the credential store and read it back.
 */
#pragma once

#include "loopback_server.h"
#include "models/json_text.h"
#include "services/api_service.h"
#include "services/store/credential_store.h"
#include "services/store/preferences_store.h"
#include "task_runner.h"
#include "test_home.h"

#include <QTest>

#include <memory>

using namespace std::chrono_literals;

// A fresh home, a loopback server and an ApiService on it with short time limits.
struct ApiFixture {
    TestHome home;
    LoopbackServer server;
    // Built in the constructor body because baseUrl() is asked for after the server has started.
    // As the last member it is destroyed first, while the server and the home still exist.
    std::unique_ptr<ApiService> api;

    ApiFixture() {
        if (!server.start())
            qFatal("loopback server did not start");
        api = std::make_unique<ApiService>(server.baseUrl(), 1500ms, 800ms, 1000ms, 1500ms, 1500ms);
    }

    void signIn(const QString& token = QStringLiteral("tok-1")) {
        const auto done = runTask(CredentialStore::write(QString::fromLatin1(ApiService::kTokenKey), token));
        QVERIFY_TASK(done);
    }
    std::optional<QString> storedToken() {
        CredentialStore::clearCache(); // ask the credential store itself
        const auto read = runTask(CredentialStore::read(QString::fromLatin1(ApiService::kTokenKey)));
        // A read that does not succeed gives nullopt, as does a store without a token.
        return TASK_SUCCEEDS(read) ? *read.value : std::nullopt;
    }
};
