#pragma once

#include <QCoroTask>
#include <QPointer>
#include <QVariant>
#include <QWidget>

#include <memory>
#include <vector>

class QStackedLayout;

namespace tk {

class NavigatorKey;
class Page;
struct Completion;

// A stack of pages with back navigation. push() shows a page on top and completes with the
// page's result once it is popped (an empty QVariant for a plain back, a replace or a teardown).
class Navigator : public QWidget {
    Q_OBJECT
public:
    explicit Navigator(NavigatorKey* key = nullptr, QWidget* parent = nullptr);
    ~Navigator() override;

    // Takes ownership of `page`. The task starts at once: `push(p);` without co_await just shows it.
    QCoro::Task<QVariant> push(Page* page);
    // Pops the top page with `result`; false when it is the only page.
    bool pop(const QVariant& result = {});
    // Removes every page (their pushes complete with no result) and shows `page` alone.
    void replaceAll(Page* page);

    bool canPop() const { return m_pages.size() > 1; }
    Page* top() const;
    int depth() const { return int(m_pages.size()); }

    // The navigator that holds `widget` (a page or anything inside one), or null.
    static Navigator* of(const QWidget* widget);

signals:
    void topChanged(tk::Page* top);

private:
    struct Entry {
        Page* page;
        std::shared_ptr<Completion> completion;
    };
    void remove(std::size_t index, const QVariant& result);
    void showTop();
    friend class Page;

    QStackedLayout* m_stack;
    std::vector<Entry> m_pages;
};

} // namespace tk
