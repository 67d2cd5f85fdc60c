#pragma once

#include <QPointer>
#include <QWidget>

namespace tk {

// "The screen is still shown": take one at the start of a screen coroutine and test it after
// every co_await before touching the screen.
//
//     const tk::StillShown shown(this);
//     auto result = co_await m_api->getCategories();
//     if (!shown) co_return;
class StillShown {
public:
    explicit StillShown(QWidget* context) : m_context(context) {}
    explicit operator bool() const;

private:
    QPointer<QWidget> m_context;
};

} // namespace tk
