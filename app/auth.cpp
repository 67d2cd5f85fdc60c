/*
 * Builds the sign-in form and the password change form, and runs their requests as coroutines on
 * the Qt event loop. The login form keeps its state in a few members, and refresh() copies them to
 * the widgets, so the setters change a member and then call it. Submitting checks the addition,
 * the address, the password and the name locally, then marks the form busy and awaits the server.
 * After a wait the code tests that the page is still shown before it touches a member, and what it
 * needs across the wait is held in locals.
 */
#include "auth.h"

#include "models/json_text.h"
#include "reset_password_page.h"
#include "services/detach.h"
#include "services/platform.h"
#include "services/settings.h"

#include <toolkit/badge.h>
#include <toolkit/button.h>
#include <toolkit/card.h>
#include <toolkit/navigator.h>
#include <toolkit/scroll_column.h>
#include <toolkit/snack_area.h>
#include <toolkit/still_shown.h>
#include <toolkit/text.h>
#include <toolkit/text_field.h>
#include <toolkit/theme.h>

#include <QHBoxLayout>
#include <QJsonObject>
#include <QLabel>
#include <QRandomGenerator>
#include <QVBoxLayout>

namespace {

QString u8(const char* text) {
    return QString::fromUtf8(text);
}

// The text of a refusal: the server's message, else its error code, else the generic text.
QString refusalText(const std::optional<QJsonObject>& outcome) {
    if (outcome) {
        if (auto message = JsonText::of(outcome->value(QLatin1String("error_message"))))
            return *message;
        if (auto error = JsonText::of(outcome->value(QLatin1String("error"))))
            return *error;
    }
    return u8(LoginPage::kRefused);
}

// The change runs on values of its own, so that the client lives until the answer even when the
// screen that asked is gone.
QCoro::Task<bool> changeThrough(ChangePasswordPage::ChangeFunction change, QString current, QString next) {
    co_return co_await change(std::move(current), std::move(next));
}

} // namespace

LoginPage::_Captcha LoginPage::_Captcha::random() {
    QRandomGenerator* random = QRandomGenerator::global();
    _Captcha captcha;
    // The upper bound of bounded() is exclusive, so 10 gives at most 9 and the sum lies between 2
    // and 18.
    captcha.a = int(random->bounded(1, 10));
    captcha.b = int(random->bounded(1, 10));
    return captcha;
}

QString LoginPage::_Captcha::question() const {
    return QStringLiteral("%1 + %2 = ?").arg(a).arg(b);
}

// The first addition is drawn in the initialiser list, because refresh() at the end already
// displays its question.
LoginPage::LoginPage(std::shared_ptr<ApiService> api, std::function<void()> onSignedIn, QWidget* parent)
    : QWidget(parent), m_api(std::move(api)), m_onSignedIn(std::move(onSignedIn)),
      m_captcha(_Captcha::random()) {
    setObjectName(QStringLiteral("LoginPage"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new tk::ScrollColumn(this);
    scroll->setMaxContentWidth(460);
    scroll->setVerticallyCentred(true);
    scroll->setContentMargins(16, 24, 16, 24);
    outer->addWidget(scroll);

    auto* card = scroll->add(new tk::Card);
    card->setPadding(24);
    QVBoxLayout* column = card->contentLayout();
    column->setSpacing(12);

    column->addWidget(new tk::Badge(QStringLiteral("document_scanner"), 72), 0, Qt::AlignHCenter);
    QLabel* title = tk::boldText(QStringLiteral("Plivora"), tk::TextStyle::HeadlineMedium);
    title->setAlignment(Qt::AlignHCenter);
    column->addWidget(title);
    m_subtitle = tk::text(QString(), tk::TextStyle::TitleMedium, tk::Theme::colors().onSurfaceVariant);
    m_subtitle->setAlignment(Qt::AlignHCenter);
    column->addWidget(m_subtitle);

    m_errorBox = card->add(new tk::Card(tk::Card::Error));
    m_errorBox->setObjectName(QStringLiteral("LoginError"));
    m_errorBox->setPadding(12);
    m_errorBox->setContentsMargins(0, 0, 0, 0);
    m_errorLabel =
        m_errorBox->add(tk::text(QString(), tk::TextStyle::BodyMedium, tk::Theme::colors().onErrorContainer));
    // The text can come from the server, so it is kept as plain text and markup in it shows up
    // literally.
    m_errorLabel->setTextFormat(Qt::PlainText);

    m_name = card->add(new tk::TextField(QStringLiteral("Nom")));
    m_name->setPrefixIcon(QStringLiteral("person"))->setKeyboard(tk::TextField::Plain);
    m_email = card->add(new tk::TextField(QStringLiteral("Adresse email")));
    m_email->setPrefixIcon(QStringLiteral("email"))->setKeyboard(tk::TextField::Email);
    m_password = card->add(new tk::TextField(QStringLiteral("Mot de passe")));
    m_password->setPrefixIcon(QStringLiteral("lock"))->setObscured(true, true);

    auto* check = card->add(new tk::Card(tk::Card::Info));
    check->setObjectName(QStringLiteral("LoginCaptcha"));
    check->setPadding(16);
    check->add(tk::boldText(QStringLiteral("Vérification"), tk::TextStyle::TitleSmall));
    m_question = check->add(tk::text(QString()));
    m_answer = check->add(new tk::TextField(QStringLiteral("Ta réponse")));
    m_answer->setKeyboard(tk::TextField::Number);
    m_newCaptcha = new tk::Button(QStringLiteral("Nouvelle addition"), tk::Button::Text);
    check->contentLayout()->addWidget(m_newCaptcha, 0, Qt::AlignRight);
    m_newCaptcha->onClick([this] { _newCaptcha(); });

    m_submit = card->add(new tk::Button(QString(), tk::Button::Filled));
    m_submit->setFullWidth(true);
    m_submit->onClick([this] { detach(_submit(), "sign-in"); });
    m_mode = new tk::Button(QString(), tk::Button::Text);
    column->addWidget(m_mode, 0, Qt::AlignHCenter);
    m_mode->onClick([this] { setCreateMode(!m_createMode); });
    m_forgot = new tk::Button(QStringLiteral("Mot de passe oublié ?"), tk::Button::Text);
    column->addWidget(m_forgot, 0, Qt::AlignHCenter);
    m_forgot->onClick([this] { _openResetPassword(); });
    m_website = new tk::Button(Settings::websiteUrl().toString(), tk::Button::Link);
    m_website->setObjectName(QStringLiteral("LoginWebsite"));
    column->addWidget(m_website, 0, Qt::AlignHCenter);
    m_website->onClick([this] { _openWebsite(); });

    // Enter moves through the form the way the fields are laid out, and submits from the answer.
    m_name->onSubmit([this] { m_email->edit()->setFocus(Qt::TabFocusReason); });
    m_email->onSubmit([this] { m_password->edit()->setFocus(Qt::TabFocusReason); });
    m_password->onSubmit([this] { m_answer->edit()->setFocus(Qt::TabFocusReason); });
    // Enter bypasses the button, so the handler tests the button's state itself to follow the same
    // condition as a click.
    m_answer->onSubmit([this] {
        if (m_submit->isEnabled())
            detach(_submit(), "sign-in");
    });
    setFocusProxy(m_email);
    // Runs last, since it writes to the widgets created above and fills the ones that were given
    // an empty text.
    refresh();
}

// Copies the whole state to the widgets and can be called any number of times. Callers set the
// members first, so several changes show up in one pass.
void LoginPage::refresh() {
    m_subtitle->setText(m_createMode ? QStringLiteral("Créer votre compte") : QStringLiteral("Connexion"));
    // The server's message is whole in m_error; the box shows a few lines of it.
    m_errorLabel->setText(tk::boundedText(m_error));
    m_errorBox->setVisible(!m_error.isEmpty());
    m_name->setVisible(m_createMode);
    m_question->setText(QStringLiteral("Résous cette addition : ") + m_captcha.question());
    m_submit->setText(m_createMode ? QStringLiteral("Créer mon compte") : QStringLiteral("Se connecter"));
    m_mode->setText(m_createMode ? QStringLiteral("J’ai déjà un compte") : QStringLiteral("Créer un compte"));
    m_forgot->setVisible(!m_createMode);
    m_submit->setBusy(m_submitting);
    // During a request the mode and reset buttons are locked too, so a click cannot switch the
    // form between sending and answer.
    m_mode->setEnabled(!m_submitting);
    m_forgot->setEnabled(!m_submitting);
}

void LoginPage::setCreateMode(bool createMode) {
    m_createMode = createMode;
    refresh();
}

void LoginPage::setSubmitting(bool submitting) {
    m_submitting = submitting;
    refresh();
}

void LoginPage::setError(const QString& error) {
    m_error = error;
    refresh();
}

// Also shows a pending error: callers store m_error first and the refresh() here displays it. The
// old answer is cleared because it belongs to the previous sum.
void LoginPage::_newCaptcha() {
    m_captcha = _Captcha::random();
    m_answer->clear();
    refresh();
}

void LoginPage::_openResetPassword() {
    // Without a navigator around the page nothing opens. The new page gets only the base URL, not
    // the shared client.
    if (tk::Navigator* navigator = tk::Navigator::of(this))
        detach(navigator->push(new ResetPasswordPage(m_api->baseUrl())), "password reset screen");
}

void LoginPage::_openWebsite() {
    detach(Platform::instance().openUrl(Settings::websiteUrl()), "website link");
}

// Runs one attempt from the local checks to the callback. In creation mode it makes two requests,
// registration and then login, and m_onSignedIn is called only after the last one made has
// succeeded.
QCoro::Task<> LoginPage::_submit() {
    if (m_submitting)
        co_return;
    if (QWidget* focused = focusWidget())
        focused->clearFocus();

    const std::optional<qint64> answer = JsonText::parseInteger(m_answer->text().trimmed());
    // Text that is no integer counts as a wrong answer. Among the local checks only this one draws
    // a new addition; a bad address or a missing name keeps the solved one.
    if (!answer || *answer != m_captcha.answer()) {
        m_error = u8(kWrongAnswer);
        _newCaptcha();
        co_return;
    }
    const QString email = m_email->text().trimmed();
    const QString password = m_password->text();
    // The password is taken as typed, without trimming, and its length counts UTF-16 units: 7 are
    // refused, 8 pass. The address only needs an @ somewhere.
    if (email.isEmpty() || !m_email->text().contains(QLatin1Char('@')) || password.size() < 8) {
        setError(u8(kBadCredentials));
        co_return;
    }
    const QString name = m_name->text().trimmed();
    if (m_createMode && name.isEmpty()) {
        setError(u8(kNoName));
        co_return;
    }

    const tk::StillShown shown(this);
    const std::shared_ptr<ApiService> api = m_api; // lives through the waits, whatever happens here
    // The addition button stays usable during the wait, so the terms are copied: the login after a
    // registration must send the same pair that number answers.
    const _Captcha captcha = m_captcha;
    // Narrowing loses nothing, as the value equals the sum and is 18 at most.
    const int number = int(*answer);
    // Cleared without a refresh, because setSubmitting() does one and hides the box.
    m_error.clear();
    setSubmitting(true);
    try {
        std::optional<QJsonObject> outcome;
        if (m_createMode) {
            outcome = co_await api->registerAccount(name, email, password, captcha.a, captcha.b, number);
            // The login reply replaces the registration reply, so the test below judges the last
            // request made. A refused registration keeps its own reply, and its message is shown.
            if (JsonText::succeeded(outcome))
                outcome = co_await api->login(email, password, captcha.a, captcha.b, number);
        } else {
            outcome = co_await api->login(email, password, captcha.a, captcha.b, number);
        }
        if (shown) {
            if (!JsonText::succeeded(outcome)) {
                m_error = refusalText(outcome);
                _newCaptcha();
            } else if (m_onSignedIn) {
                // The callback may take this page away, which is why shown is tested afresh after
                // the try block.
                m_onSignedIn();
            }
        }
    } catch (const std::exception& error) {
        if (shown) {
            m_error = u8(kUnreachable) + QString::fromUtf8(error.what());
            _newCaptcha();
        }
    }
    if (shown)
        setSubmitting(false);
}

// ---------------------------------------------------------------------------------------------------

ChangePasswordPage::ChangePasswordPage(ChangeFunction change, QWidget* parent)
    : tk::Page(QStringLiteral("Modifier mon mot de passe"), parent), m_change(std::move(change)) {
    setObjectName(QStringLiteral("ChangePasswordPage"));
    auto* form = setBody(new tk::ScrollColumn);
    form->setMaxContentWidth(460);
    form->setContentMargins(16, 16, 16, 24);
    form->columnLayout()->setSpacing(12);
    m_current = form->add(new tk::TextField(QStringLiteral("Mot de passe actuel")));
    m_new = form->add(new tk::TextField(QStringLiteral("Nouveau mot de passe")));
    m_confirm = form->add(new tk::TextField(QStringLiteral("Confirmer le nouveau mot de passe")));
    for (tk::TextField* field : {m_current, m_new, m_confirm})
        field->setObscured(true, true);
    m_button = form->add(new tk::Button(QStringLiteral("Modifier le mot de passe")));
    m_button->setFullWidth(true);
    m_button->onClick([this] { detach(_submit(), "password change"); });
    setDefaultButton(m_button);
    setFocusProxy(m_current);
}

// Sets all three errors on each call, so the user sees every problem at once and a corrected field
// loses its old message. With an empty current password and "abcdefg" typed twice, the first two
// fields show an error, since 7 is under 8, and the third shows none.
bool ChangePasswordPage::_validate() {
    const QString current = m_current->text();
    const QString next = m_new->text();
    m_current->setError(current.isEmpty() ? QStringLiteral("Requis") : QString());
    m_new->setError(next.size() < 8 ? QStringLiteral("8 caractères minimum") : QString());
    m_confirm->setError(m_confirm->text() != next ? QStringLiteral("Les mots de passe ne correspondent pas")
                                                  : QString());
    return m_current->error().isEmpty() && m_new->error().isEmpty() && m_confirm->error().isEmpty();
}

// m_busy stops _submit() from starting twice; the disabled button with its changed label is the
// visible side of it.
void ChangePasswordPage::setBusy(bool busy) {
    m_busy = busy;
    m_button->setText(busy ? QStringLiteral("Modification...") : QStringLiteral("Modifier le mot de passe"));
    m_button->setEnabled(!busy);
}

QCoro::Task<> ChangePasswordPage::_submit() {
    if (m_busy || !_validate())
        co_return;
    const tk::StillShown shown(this);
    setBusy(true);
    try {
        const QString current = m_current->text();
        const QString next = m_new->text();
        // Passes a copy of m_change, since the page and its member may be gone before the answer
        // arrives.
        const bool changed = co_await changeThrough(m_change, current, next);
        if (!shown)
            co_return;
        tk::showSnack(changed ? QStringLiteral("Mot de passe modifié.")
                              : QStringLiteral("Impossible de modifier le mot de passe."));
        if (changed) {
            // The busy state stays on while the page leaves, so the form cannot be sent again on
            // its way out.
            pop();
            co_return;
        }
    } catch (const std::exception&) {
        // A transport failure says nothing here; the form stays as typed.
    }
    // Reached after a refusal or an exception; the user can try again with the fields still
    // filled.
    if (shown)
        setBusy(false);
}
