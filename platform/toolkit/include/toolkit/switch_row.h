#pragma once

#include <toolkit/toggle_row.h>

namespace tk {

// A row with a title (and subtitle) and a switch at its end; a click anywhere on it toggles.
class SwitchRow : public ToggleRow {
    Q_OBJECT
public:
    explicit SwitchRow(const QString& title, const QString& subtitle = {}, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace tk
