/*
 * Renders icons by drawing their name as text in the icon font, and caches each result. The icon
 * builder combines such renderings into a QIcon with a dimmed disabled state.
 */
#include <toolkit/icons.h>
#include <toolkit/theme.h>

#include <QGuiApplication>
#include <QHash>
#include <QPainter>

namespace tk {

QPixmap Icons::pixmap(const QString& name, int size, const QColor& color, qreal devicePixelRatio) {
    if (devicePixelRatio <= 0)
        devicePixelRatio = qGuiApp ? qGuiApp->devicePixelRatio() : 1.0;
    // Icons are drawn often (list rows, buttons): keep each rendering once.
    static QHash<QString, QPixmap> cache;
    // Everything that changes the pixels must be in the key, or a lookup would return the wrong
    // rendering.
    const QString key =
        QStringLiteral("%1|%2|%3|%4").arg(name).arg(size).arg(color.rgba()).arg(devicePixelRatio);
    if (auto it = cache.constFind(key); it != cache.constEnd())
        return *it;

    // The bitmap is in device pixels, the drawing below in logical ones: size 24 at ratio 1.5
    // gives 36 x 36 pixels, still painted as 24 x 24.
    QPixmap pixmap(QSize(size, size) * devicePixelRatio);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::TextAntialiasing);
    QFont font(Theme::iconFamily());
    font.setPixelSize(size);
    // Keeps other fonts from supplying glyphs that the icon font lacks.
    font.setStyleStrategy(QFont::NoFontMerging);
    painter.setFont(font);
    painter.setPen(color);
    // The font's ligatures turn the name into its glyph.
    painter.drawText(QRect(0, 0, size, size), Qt::AlignCenter, name);
    painter.end();
    // Bounds the cache: it is emptied whole once it holds 2001 entries, and pixmaps already handed
    // out stay valid because QPixmap shares its data.
    if (cache.size() > 2000)
        cache.clear();
    cache.insert(key, pixmap);
    return pixmap;
}

QIcon Icons::icon(const QString& name, const QColor& color, int size) {
    QIcon icon;
    icon.addPixmap(pixmap(name, size, color), QIcon::Normal);
    icon.addPixmap(pixmap(name, size, color), QIcon::Active);
    icon.addPixmap(pixmap(name, size, Theme::color(Theme::colors().onSurface, 0.38)), QIcon::Disabled);
    return icon;
}

} // namespace tk
