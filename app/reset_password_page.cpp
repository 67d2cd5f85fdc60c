/*
 * Walks the user through replacing a forgotten password in two steps held by one stacked widget.
 * The e-mail step requests a code and then turns to the code step, which sends that code, the same
 * address and the new password. Both requests are coroutines started by a button or by submitting
 * a field, and they share one busy flag, so a single request runs at a time. A failure stays on
 * the current step and shows the error's text.
 */
#include "reset_password_page.h"
#include "services/deferred_delete.h"
#include "services/detach.h"

#include "password_reset_api.h"

#include <toolkit/button.h>
#include <toolkit/scroll_column.h>
#include <toolkit/snack_area.h>
#include <toolkit/still_shown.h>
#include <toolkit/text.h>
#include <toolkit/text_field.h>

#include <QLabel>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <QCoreApplication>
#include <QMetaObject>

#include <memory>

namespace {

// The error's text as the user reads it, without a leading "Exception: ".
QString errorText(const std::exception& error) {
    QString text = QString::fromUtf8(error.what());
    // The first occurrence is cut wherever it stands, and 11 is the length of the marker:
    // "Exception: Code expiré" becomes "Code expiré". A text without the marker passes unchanged.
    const qsizetype at = text.indexOf(QLatin1String("Exception: "));
    if (at >= 0)
        text.remove(at, 11);
    return text;
}

} // namespace

ResetPasswordPage::ResetPasswordPage(QUrl baseUrl, QWidget* parent)
    : tk::Page(QStringLiteral("Réinitialiser le mot de passe"), parent), m_baseUrl(std::move(baseUrl)) {
    setObjectName(QStringLiteral("ResetPasswordPage"));
    auto* column = setBody(new tk::ScrollColumn);
    column->setMaxContentWidth(460);
    column->setVerticallyCentred(true);
    column->setContentMargins(16, 24, 16, 24);
    m_steps = column->add(new QStackedWidget);
    // Both steps must exist before setStep runs, since it reads m_email from the first and writes
    // m_sentTo in the second. Their order also fixes the indexes setStep uses: 0 for the e-mail, 1
    // for the code.
    m_steps->addWidget(_emailStep());
    m_steps->addWidget(_codeStep());
    setStep(EmailStep);
}

QWidget* ResetPasswordPage::_emailStep() {
    auto* step = new QWidget;
    auto* layout = new QVBoxLayout(step);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    layout->addWidget(tk::boldText(QStringLiteral("Mot de passe oublié ?"), tk::TextStyle::HeadlineSmall));
    layout->addWidget(
        tk::text(QStringLiteral("Saisissez votre adresse email pour recevoir un code de réinitialisation.")));
    m_email = new tk::TextField(QStringLiteral("Adresse email"));
    m_email->setKeyboard(tk::TextField::Email)->setPrefixIcon(QStringLiteral("email"));
    layout->addWidget(m_email);
    m_send = new tk::Button(QStringLiteral("Envoyer le code"));
    m_send->setFullWidth(true);
    m_send->onClick([this] { detach(_sendCode(), "reset code request"); });
    layout->addWidget(m_send);
    // Submitting the field does not go through the button, so the button's enabled state is tested
    // here; _sendCode tests m_busy as well.
    m_email->onSubmit([this] {
        if (m_send->isEnabled())
            detach(_sendCode(), "reset code request");
    });
    layout->addStretch(1);
    return step;
}

QWidget* ResetPasswordPage::_codeStep() {
    auto* step = new QWidget;
    auto* layout = new QVBoxLayout(step);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    layout->addWidget(tk::boldText(QStringLiteral("Nouveau mot de passe"), tk::TextStyle::HeadlineSmall));
    m_sentTo = tk::text(QString());
    // setStep puts the typed address in this label, and markup typed there must show as plain
    // characters.
    m_sentTo->setTextFormat(Qt::PlainText);
    layout->addWidget(m_sentTo);
    m_code = new tk::TextField(QStringLiteral("Code à 6 chiffres"));
    m_code->setKeyboard(tk::TextField::Number)->setPrefixIcon(QStringLiteral("pin"));
    layout->addWidget(m_code);
    m_newPassword = new tk::TextField(QStringLiteral("Nouveau mot de passe"));
    m_newPassword->setObscured(true, false)->setPrefixIcon(QStringLiteral("lock"));
    layout->addWidget(m_newPassword);
    m_reset = new tk::Button(QStringLiteral("Réinitialiser"));
    m_reset->setFullWidth(true);
    m_reset->onClick([this] { detach(_changePassword(), "password reset"); });
    layout->addWidget(m_reset);
    m_changeEmail = new tk::Button(QStringLiteral("Modifier l’email"), tk::Button::Text);
    m_changeEmail->onClick([this] { setStep(EmailStep); });
    layout->addWidget(m_changeEmail, 0, Qt::AlignHCenter);
    m_code->onSubmit([this] { m_newPassword->edit()->setFocus(Qt::TabFocusReason); });
    m_newPassword->onSubmit([this] {
        if (m_reset->isEnabled())
            detach(_changePassword(), "password reset");
    });
    layout->addStretch(1);
    return step;
}

void ResetPasswordPage::setStep(Step step) {
    m_step = step;
    m_sentTo->setText(QStringLiteral("Code envoyé à ") + m_email->text());
    m_steps->setCurrentIndex(step == EmailStep ? 0 : 1);
    // The stack takes the height of the step shown, not of the taller one.
    for (int i = 0; i < m_steps->count(); ++i)
        m_steps->widget(i)->setSizePolicy(QSizePolicy::Preferred, i == m_steps->currentIndex()
                                                                      ? QSizePolicy::Preferred
                                                                      : QSizePolicy::Ignored);
    m_steps->adjustSize();
    tk::TextField* focus = step == EmailStep ? m_email : m_code;
    // Focus given to the page lands on the step's first field. While the page is not visible, as
    // in the constructor, only this proxy is set.
    setFocusProxy(focus);
    if (isVisible())
        focus->edit()->setFocus(Qt::OtherFocusReason);
}

void ResetPasswordPage::setBusy(bool busy) {
    m_busy = busy;
    m_send->setBusy(busy);
    m_reset->setBusy(busy);
    // The step cannot be changed by hand while a request is running.
    m_changeEmail->setEnabled(!busy);
}

// Moves to the code step when the call returns without throwing. The page may be gone when the
// answer arrives, so after the await its members are touched only when shown still holds.
QCoro::Task<> ResetPasswordPage::_sendCode() {
    if (m_busy)
        co_return;
    const tk::StillShown shown(this);
    setBusy(true);
    const auto api = makeDeferredDeleted<PasswordResetApi>(m_baseUrl);
    try {
        const QString email = m_email->text();
        co_await api->requestCode(email);
        if (shown)
            setStep(CodeStep);
        if (shown)
            tk::showSnack(QString::fromUtf8(kCodeSent));
    } catch (const std::exception& error) {
        if (shown)
            tk::showSnack(errorText(error));
    }
    if (shown)
        setBusy(false);
}

// The address is read from the first step's field, which keeps its text while hidden. Success
// closes the page; a failure leaves the typed code and password in place for another try.
QCoro::Task<> ResetPasswordPage::_changePassword() {
    if (m_busy)
        co_return;
    const tk::StillShown shown(this);
    setBusy(true);
    const auto api = makeDeferredDeleted<PasswordResetApi>(m_baseUrl);
    try {
        const QString code = m_code->text();
        const QString email = m_email->text();
        const QString newPassword = m_newPassword->text();
        co_await api->resetPassword(code, email, newPassword);
        if (shown) {
            tk::showSnack(QString::fromUtf8(kResetDone));
            pop();
        }
    } catch (const std::exception& error) {
        if (shown)
            tk::showSnack(errorText(error));
    }
    if (shown)
        setBusy(false);
}
