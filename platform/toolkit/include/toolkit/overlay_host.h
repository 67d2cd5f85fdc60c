#pragma once

#include <QList>
#include <QPointer>
#include <QWidget>

namespace tk {

class ModalOverlay;

// The layer of an AppRoot that holds the open dialogs and sheets, the last one on top.
class OverlayHost : public QObject {
    Q_OBJECT
public:
    explicit OverlayHost(QWidget* root);

    void add(ModalOverlay* overlay);
    void remove(ModalOverlay* overlay);
    ModalOverlay* top() const;
    int count() const;
    void layout();

signals:
    void changed();

private:
    QWidget* m_root;
    QList<QPointer<ModalOverlay>> m_overlays;
};

} // namespace tk
