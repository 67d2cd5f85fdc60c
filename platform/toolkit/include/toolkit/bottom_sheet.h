#pragma once

#include <toolkit/modal_overlay.h>

#include <functional>

class QLabel;

namespace tk {

class ListEntry;

// A modal sheet that rises from the bottom of the window: an optional title and a column of
// entries or widgets. Tapping outside or Esc closes it with no result.
class BottomSheet : public ModalOverlay {
    Q_OBJECT
public:
    explicit BottomSheet(const QString& title = {}, QWidget* parent = nullptr);

    template <typename W> W* add(W* widget) {
        addWidget(widget);
        return widget;
    }
    // An entry that calls `onClick` (or, without it, closes the sheet with `result`).
    ListEntry* addEntry(const QString& icon, const QString& title, const QString& subtitle = {},
                        std::function<void()> onClick = {}, const QVariant& result = {});

protected:
    QRect cardGeometry(const QRect& area) const override;
    QWidget* defaultFocus() const override;

private:
    void addWidget(QWidget* widget);
    QWidget* m_content;
};

} // namespace tk
