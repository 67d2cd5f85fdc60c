#pragma once

#include <toolkit/navigator.h>

#include <QPointer>

namespace tk {

class Page;

// Identifies one navigator from anywhere in the process: code outside the screen tree takes the
// navigator's current context (its top page) through it and checks that it is still mounted.
class NavigatorKey {
public:
    Navigator* navigator() const { return m_navigator; }
    // The top page of the navigator while it is mounted, else null.
    Page* currentContext() const;
    // True while `context` (a page, a widget inside one or inside an open dialog) is shown.
    static bool isMounted(const QWidget* context);

private:
    friend class Navigator;
    QPointer<Navigator> m_navigator;
};

// The root navigator's key, created on first use; the application root hands it to its navigator.
NavigatorKey& plivoraNavigatorKey();

} // namespace tk
