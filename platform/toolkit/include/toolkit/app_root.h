#pragma once

#include <QWidget>

namespace tk {

class Navigator;
class NavigatorKey;
class OverlayHost;
class SnackArea;

// The top of the screen tree: the navigator, the overlays (dialogs and sheets) above it and the
// application-wide snack area. It routes Esc (close the top overlay, else go back) and F5 (refresh
// the list in view) for every widget of its window.
class AppRoot : public QWidget {
    Q_OBJECT
public:
    explicit AppRoot(NavigatorKey* key = nullptr, QWidget* parent = nullptr);
    ~AppRoot() override;

    Navigator* navigator() const { return m_navigator; }
    OverlayHost* overlays() const { return m_overlays; }
    SnackArea* snacks() const { return m_snacks; }

    // The root that holds `widget`, or the most recently made root when `widget` is null.
    static AppRoot* of(const QWidget* widget = nullptr);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    bool handleKey(int key);
    void windowOfThePlatformClosed();

    Navigator* m_navigator;
    OverlayHost* m_overlays;
    SnackArea* m_snacks;
};

} // namespace tk
