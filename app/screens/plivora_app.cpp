#include "plivora_app.h"

#include "auth_gate.h"
#include "home_page.h"

#include <toolkit/navigator.h>
#include <toolkit/navigator_key.h>

#include <QLocale>

PlivoraApp::PlivoraApp(QWidget* parent) : tk::AppRoot(&tk::plivoraNavigatorKey(), parent) {
    setObjectName(QStringLiteral("PlivoraApp"));
    setWindowTitle(QStringLiteral("Plivora"));
    // One locale; every text on screen is a French literal of its screen.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    navigator()->push(new AuthGate([] { return new HomePage; }, std::make_shared<ApiService>()));
}
