#pragma once

#include <toolkit/app_root.h>

// The root of the screen tree: the root navigator (reached through plivoraNavigatorKey), the overlays
// and the application-wide snack area, with the session gate as the first screen.
class PlivoraApp : public tk::AppRoot {
    Q_OBJECT
public:
    explicit PlivoraApp(QWidget* parent = nullptr);
};
