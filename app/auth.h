#pragma once

#include "services/api_service.h"

#include <toolkit/page.h>

#include <QCoroTask>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>

class QLabel;

namespace tk {
class Button;
class Card;
class TextField;
} // namespace tk

// The sign-in screen, shown by the session gate in its own place: signing in to an account or creating
// one (which signs in right after), both behind a small addition that the user answers.
class LoginPage : public QWidget {
    Q_OBJECT
public:
    // The addition of the form: two independent uniform draws from 1 to 9.
    struct _Captcha {
        int a = 0;
        int b = 0;

        static _Captcha random();
        QString question() const;
        int answer() const { return a + b; }
    };

    static constexpr auto kWrongAnswer = "Réponse incorrecte au calcul.";
    static constexpr auto kBadCredentials =
        "Vérifie ton email et utilise un mot de passe de 8 caractères minimum.";
    static constexpr auto kNoName = "Indique ton nom.";
    static constexpr auto kRefused = "Connexion impossible.";
    static constexpr auto kUnreachable = "Impossible de joindre le serveur. Détail : ";

    LoginPage(std::shared_ptr<ApiService> api, std::function<void()> onSignedIn, QWidget* parent = nullptr);

    QCoro::Task<> _submit();
    void _newCaptcha();
    void _openResetPassword();
    void _openWebsite();
    void setCreateMode(bool createMode);

    // What the screen holds, for the tests.
    bool isCreateMode() const { return m_createMode; }
    bool isSubmitting() const { return m_submitting; }
    QString errorText() const { return m_error; }
    const _Captcha& captcha() const { return m_captcha; }
    tk::TextField* nameField() const { return m_name; }
    tk::TextField* emailField() const { return m_email; }
    tk::TextField* passwordField() const { return m_password; }
    tk::TextField* answerField() const { return m_answer; }
    tk::Button* submitButton() const { return m_submit; }
    tk::Button* modeButton() const { return m_mode; }
    tk::Button* forgotButton() const { return m_forgot; }
    tk::Button* websiteButton() const { return m_website; }

private:
    void setSubmitting(bool submitting);
    void setError(const QString& error);
    void refresh();

    std::shared_ptr<ApiService> m_api;
    std::function<void()> m_onSignedIn;
    bool m_createMode = false;
    bool m_submitting = false;
    QString m_error;
    _Captcha m_captcha;

    QLabel* m_subtitle;
    tk::Card* m_errorBox;
    QLabel* m_errorLabel;
    tk::TextField* m_name;
    tk::TextField* m_email;
    tk::TextField* m_password;
    QLabel* m_question;
    tk::TextField* m_answer;
    tk::Button* m_newCaptcha;
    tk::Button* m_submit;
    tk::Button* m_mode;
    tk::Button* m_forgot;
    tk::Button* m_website;
};

// The password change of a signed-in user: the current password and the new one twice, handed to a
// change function that the home screen binds to the API client.
class ChangePasswordPage : public tk::Page {
    Q_OBJECT
public:
    using ChangeFunction = std::function<QCoro::Task<bool>(QString currentPassword, QString newPassword)>;

    explicit ChangePasswordPage(ChangeFunction change, QWidget* parent = nullptr);

    QCoro::Task<> _submit();

    bool isBusy() const { return m_busy; }
    tk::TextField* currentField() const { return m_current; }
    tk::TextField* newField() const { return m_new; }
    tk::TextField* confirmField() const { return m_confirm; }
    tk::Button* submitButton() const { return m_button; }

private:
    bool _validate();
    void setBusy(bool busy);

    ChangeFunction m_change;
    bool m_busy = false;
    tk::TextField* m_current;
    tk::TextField* m_new;
    tk::TextField* m_confirm;
    tk::Button* m_button;
};
