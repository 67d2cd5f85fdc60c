#pragma once

#include <QToolButton>

#include <functional>

class QAction;
class QMenu;

namespace tk {

// A "more" button that opens a pop-up menu of entries; entries can be enabled by state.
class MenuButton : public QToolButton {
    Q_OBJECT
public:
    explicit MenuButton(const QString& icon = QStringLiteral("more_vert"), QWidget* parent = nullptr);

    QAction* addEntry(const QString& text, std::function<void()> onTrigger, bool enabled = true);
    QMenu* popupMenu() const { return m_menu; }

protected:
    void changeEvent(QEvent* event) override;

private:
    QMenu* m_menu;
    QString m_icon;
};

} // namespace tk
