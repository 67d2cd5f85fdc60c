#pragma once

#include <toolkit/toggle_row.h>

namespace tk {

// A row with a check box, a title and a subtitle; a click anywhere on it toggles.
class CheckRow : public ToggleRow {
    Q_OBJECT
public:
    explicit CheckRow(const QString& title, const QString& subtitle = {}, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace tk
