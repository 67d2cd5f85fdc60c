#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>

namespace tk {

// Icons of the Material Icons font, named by their ligature ("folder", "visibility_off"...).
class Icons {
public:
    // A square pixmap of `size` logical pixels at the screen's pixel ratio.
    static QPixmap pixmap(const QString& name, int size, const QColor& color, qreal devicePixelRatio = 0);
    // An icon whose normal, active and disabled modes use `color` and the disabled colour.
    static QIcon icon(const QString& name, const QColor& color, int size = 24);
};

} // namespace tk
