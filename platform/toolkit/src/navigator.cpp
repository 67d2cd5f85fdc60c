/*
 * Keeps a stack of pages and shows the last one. push() is a coroutine that suspends until its
 * page leaves the stack; pop(), remove(), replaceAll() and the destructor end that wait by
 * completing the entry's shared Completion, with a result or an empty value. showTop() brings the
 * layout, back buttons and keyboard focus into line with m_pages, so it runs after the list has
 * changed.
 */
#include <toolkit/app_bar.h>
#include <toolkit/focus_order.h>
#include <toolkit/navigator.h>
#include <toolkit/navigator_key.h>
#include <toolkit/page.h>

#include "completion_p.h"

#include <QApplication>
#include <QStackedLayout>

namespace tk {

Navigator::Navigator(NavigatorKey* key, QWidget* parent)
    : QWidget(parent), m_stack(new QStackedLayout(this)) {
    m_stack->setContentsMargins(0, 0, 0, 0);
    if (key)
        key->m_navigator = this;
}

Navigator::~Navigator() {
    // Every page is unmounted first, so that the screens whose pushes complete now see that they
    // are no longer shown.
    for (auto& entry : m_pages)
        entry.page->m_mounted = false;
    for (auto& entry : m_pages)
        entry.completion->complete({});
}

QCoro::Task<QVariant> Navigator::push(Page* page) {
    auto completion = std::make_shared<Completion>();
    page->m_navigator = this;
    page->m_mounted = true;
    m_pages.push_back({page, completion});
    m_stack->addWidget(page);
    showTop();
    // All the work above runs during the call itself; only this wait is deferred. The completion
    // is shared with the entry, so it outlives the entry's removal from m_pages.
    co_return co_await CompletionAwaiter(completion);
}

bool Navigator::pop(const QVariant& result) {
    if (!canPop())
        return false;
    remove(m_pages.size() - 1, result);
    showTop();
    return true;
}

void Navigator::replaceAll(Page* page) {
    std::vector<Entry> old;
    // The list is emptied before the push, so the new page is at index 0 and gets no back button.
    // The task from push() is not awaited: the page is already shown when the call returns.
    old.swap(m_pages);
    push(page);
    for (auto& entry : old) {
        entry.page->m_mounted = false;
        m_stack->removeWidget(entry.page);
        entry.page->hide();
        entry.page->deleteLater();
        entry.completion->complete({});
    }
}

Page* Navigator::top() const {
    return m_pages.empty() ? nullptr : m_pages.back().page;
}

Navigator* Navigator::of(const QWidget* widget) {
    for (const QWidget* w = widget; w; w = w->parentWidget())
        if (auto* page = qobject_cast<const Page*>(w))
            return page->navigator();
    return nullptr;
}

void Navigator::remove(std::size_t index, const QVariant& result) {
    // A copy, because erase() destroys the element while its page and completion are still needed.
    Entry entry = m_pages[index];
    m_pages.erase(m_pages.begin() + std::ptrdiff_t(index));
    entry.page->m_mounted = false;
    m_stack->removeWidget(entry.page);
    entry.page->hide();
    // Deletion waits for the event loop, since the call may come from a signal of the page's own
    // app bar.
    entry.page->deleteLater();
    entry.completion->complete(result);
}

void Navigator::showTop() {
    QWidget* focus = QApplication::focusWidget();
    // The layout still holds the covered page as current here, so its focus must be saved before
    // setCurrentWidget() below.
    if (auto* shown = qobject_cast<Page*>(m_stack->currentWidget()); shown && shown->isAncestorOf(focus))
        shown->m_lastFocus = focus;
    // hasAppBar() is asked first because appBar() creates a bar when there is none.
    for (std::size_t i = 0; i < m_pages.size(); ++i)
        if (m_pages[i].page->hasAppBar())
            m_pages[i].page->appBar()->setBackVisible(i > 0);
    if (Page* page = top()) {
        m_stack->setCurrentWidget(page);
        // The keyboard focus goes to the page shown (Tab then starts at its first control), or back
        // to the control that had it when the page was covered.
        if (page->m_lastFocus && page->isAncestorOf(page->m_lastFocus))
            page->m_lastFocus->setFocus(Qt::OtherFocusReason);
        else if (!focusFirst(page))
            page->setFocus(Qt::OtherFocusReason);
    }
    emit topChanged(top());
}

} // namespace tk
