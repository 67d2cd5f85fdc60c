#pragma once

#include "http_response.h"

class HttpRequest;
struct ServiceContext;

// auth_login, auth_register, auth_me, auth_refresh, auth_logout, auth_change_password,
// auth_forgot_password and auth_reset_password.
class AuthEndpoints {
public:
    explicit AuthEndpoints(ServiceContext& context);

    HttpResponse login(const HttpRequest& request);
    HttpResponse registerAccount(const HttpRequest& request);
    HttpResponse me(const HttpRequest& request);
    HttpResponse refresh(const HttpRequest& request);
    HttpResponse logout(const HttpRequest& request);
    HttpResponse changePassword(const HttpRequest& request);
    HttpResponse forgotPassword(const HttpRequest& request);
    HttpResponse resetPassword(const HttpRequest& request);

    // The rules of an account, shared with the demo seeding.
    static QString normalizedEmail(const QString& email);
    static bool isAcceptableEmail(const QString& email);
    static bool isAcceptablePassword(const QString& password);

private:
    ServiceContext& m_context;
};
