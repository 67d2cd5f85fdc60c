#pragma once

#include <QHttpServerResponse>

class QHttpServerRequest;
struct ServiceContext;

// auth_login, auth_register, auth_me, auth_refresh, auth_logout, auth_change_password,
// auth_forgot_password and auth_reset_password.
class AuthEndpoints {
public:
    explicit AuthEndpoints(ServiceContext& context);

    QHttpServerResponse login(const QHttpServerRequest& request);
    QHttpServerResponse registerAccount(const QHttpServerRequest& request);
    QHttpServerResponse me(const QHttpServerRequest& request);
    QHttpServerResponse refresh(const QHttpServerRequest& request);
    QHttpServerResponse logout(const QHttpServerRequest& request);
    QHttpServerResponse changePassword(const QHttpServerRequest& request);
    QHttpServerResponse forgotPassword(const QHttpServerRequest& request);
    QHttpServerResponse resetPassword(const QHttpServerRequest& request);

    // The rules of an account, shared with the demo seeding.
    static QString normalizedEmail(const QString& email);
    static bool isAcceptableEmail(const QString& email);
    static bool isAcceptablePassword(const QString& password);

private:
    ServiceContext& m_context;
};
