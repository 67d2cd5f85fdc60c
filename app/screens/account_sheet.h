#pragma once

#include <toolkit/bottom_sheet.h>

#include <QUrl>

class QLabel;

namespace tk {
class Button;
}

// The account sheet of the home screen: the signed-in address, the service's website, and the
// password change, the synchronisation and the sign-out. The home screen gives the buttons their work.
class AccountSheet : public tk::BottomSheet {
    Q_OBJECT
public:
    AccountSheet(const QString& email, const QUrl& website, QWidget* parent = nullptr);

    QLabel* emailLabel() const { return m_email; }
    tk::Button* websiteButton() const { return m_website; }
    tk::Button* passwordButton() const { return m_password; }
    tk::Button* syncButton() const { return m_sync; }
    tk::Button* signOutButton() const { return m_signOut; }

private:
    QLabel* m_email;
    tk::Button* m_website;
    tk::Button* m_password;
    tk::Button* m_sync;
    tk::Button* m_signOut;
};
