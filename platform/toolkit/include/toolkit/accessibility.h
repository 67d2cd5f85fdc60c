#pragma once

class QWidget;

namespace tk {

// Gives the toolkit's own controls their place in the accessibility tree (QAccessible, read by
// screen readers through AT-SPI or UI Automation): entries and clickable cards as buttons named by
// their text, the bottom bar as a list of tabs with one node per destination, progress with its value,
// the message area as an alert. Theme::apply installs it; calling it again does nothing.
void installAccessibility();

// Tells screen readers that the progress shown by `progress` went from `before` to `now` (from 0 to 1;
// negative: indeterminate): its new value, and its busy state when it starts or stops being known.
void announceProgress(QWidget* progress, double before, double now);

} // namespace tk
