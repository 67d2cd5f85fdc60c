/*
 * Returns the local paths of a drop, or nothing at all if even one URL is not a local file.
 */
#include "toolkit/dropped_files.h"

#include <QMimeData>
#include <QUrl>

namespace tk {

QStringList droppedFiles(const QMimeData* data) {
    QStringList files;
    if (!data || !data->hasUrls())
        return files;
    for (const QUrl& url : data->urls()) {
        if (!url.isLocalFile())
            return {};
        files << url.toLocalFile();
    }
    return files;
}

} // namespace tk
