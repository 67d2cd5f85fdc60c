/*
 * Declares a two-step page that requests a reset code, then trades it for a new password. The step
 * and the busy flag decide which controls are shown and usable; the two coroutines change them
 * through setStep and setBusy.
 */
#pragma once

#include "services/settings.h"

#include <toolkit/page.h>

#include <QCoroTask>
#include <QUrl>

class QLabel;
class QStackedWidget;

namespace tk {
class Button;
class TextField;
} // namespace tk

// The forgotten-password flow: ask for a code by e-mail, then set a new password with it. The server
// decides everything; its messages appear as snack messages.
class ResetPasswordPage : public tk::Page {
    Q_OBJECT
public:
    enum Step { EmailStep, CodeStep };

    // The wording does not reveal whether the address has an account. Both messages are UTF-8 char
    // strings, so they are read with QString::fromUtf8.
    static constexpr auto kCodeSent = "Si le compte existe, un code a été envoyé par email.";
    static constexpr auto kResetDone = "Mot de passe réinitialisé. Vous pouvez vous connecter.";

    explicit ResetPasswordPage(QUrl baseUrl = Settings::serviceBaseUrl(), QWidget* parent = nullptr);

    QCoro::Task<> _sendCode();
    QCoro::Task<> _changePassword();

    Step step() const { return m_step; }
    bool isBusy() const { return m_busy; }
    tk::TextField* emailField() const { return m_email; }
    tk::TextField* codeField() const { return m_code; }
    tk::TextField* newPasswordField() const { return m_newPassword; }
    tk::Button* sendButton() const { return m_send; }
    tk::Button* resetButton() const { return m_reset; }
    tk::Button* changeEmailButton() const { return m_changeEmail; }

private:
    QWidget* _emailStep();
    QWidget* _codeStep();
    void setStep(Step step);
    void setBusy(bool busy);

    QUrl m_baseUrl;
    Step m_step = EmailStep;
    bool m_busy = false;
    // Created in the constructor before the steps; it owns both step widgets and, through them,
    // the controls below.
    QStackedWidget* m_steps;
    tk::TextField* m_email = nullptr;
    tk::TextField* m_code = nullptr;
    tk::TextField* m_newPassword = nullptr;
    QLabel* m_sentTo = nullptr;
    tk::Button* m_send = nullptr;
    tk::Button* m_reset = nullptr;
    tk::Button* m_changeEmail = nullptr;
};
