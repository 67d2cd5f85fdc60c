#pragma once

#include <QList>

class QWidget;

namespace tk {

// The controls of `scope` that Tab reaches, in the order they are seen: top to bottom, and left to
// right within a line (controls whose vertical middles fall within one another's height share a
// line). Only shown, enabled controls that take the focus by Tab count; a list counts where its
// first row that can be activated is, and not at all without one.
QList<QWidget*> focusOrder(QWidget* scope);

// Moves the focus to the next (or previous) control of `scope` in that order, round the end, and
// scrolls it into view. False when `scope` has no such control.
bool focusNextInOrder(QWidget* scope, bool next);

// The control a screen starts with: the focus proxy of `scope` when it has one, else the first
// control in the order above (skipping the back button). Returns what took the focus, or null.
QWidget* focusFirst(QWidget* scope);

} // namespace tk
