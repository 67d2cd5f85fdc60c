#pragma once

#include <QStringList>

class QMimeData;

namespace tk {

// The local files that a drag carries, in its order; none when any of its addresses is not a local
// file (a web address): a drop is taken whole or not at all.
QStringList droppedFiles(const QMimeData* data);

} // namespace tk
