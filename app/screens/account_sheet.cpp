/*
 * Builds a bottom sheet from an address, a website link and three full-width actions, stacked in
 * one column. Only the link gets its click handler here; the other buttons are kept as members for
 * the sheet's user to connect.
 */
#include "screens/account_sheet.h"

#include "services/detach.h"
#include "services/platform.h"

#include <toolkit/button.h>
#include <toolkit/text.h>
#include <toolkit/theme.h>

#include <QLabel>
#include <QVBoxLayout>

AccountSheet::AccountSheet(const QString& email, const QUrl& website, QWidget* parent)
    : tk::BottomSheet(QStringLiteral("Mon compte"), parent) {
    setObjectName(QStringLiteral("AccountSheet"));
    auto* body = new QWidget;
    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(16, 0, 16, 8);
    layout->setSpacing(10);
    m_email = tk::text(tk::boundedText(email, 500, 1), tk::TextStyle::BodyLarge,
                       tk::Theme::colors().onSurfaceVariant);
    // The address is shown literally, so characters that look like markup are not interpreted.
    m_email->setTextFormat(Qt::PlainText);
    m_email->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(m_email);
    m_website = new tk::Button(QStringLiteral("public"), website.toString(), tk::Button::Link);
    // The URL is captured by value, because the constructor's reference may be gone by the time of
    // the click.
    m_website->onClick([website] { detach(Platform::instance().openUrl(website), "website link"); });
    layout->addWidget(m_website, 0, Qt::AlignLeft);
    layout->addSpacing(6);
    m_password = new tk::Button(QStringLiteral("lock_reset"), QStringLiteral("Modifier mon mot de passe"),
                                tk::Button::Outlined);
    m_sync = new tk::Button(QStringLiteral("sync"), QStringLiteral("Synchroniser mes documents"),
                            tk::Button::Tonal);
    m_signOut =
        new tk::Button(QStringLiteral("logout"), QStringLiteral("Se déconnecter"), tk::Button::Filled);
    // Shared by the three actions, whose order in this list is their order on the sheet.
    for (tk::Button* button : {m_password, m_sync, m_signOut}) {
        button->setFullWidth(true);
        layout->addWidget(button);
    }
    add(body);
}
