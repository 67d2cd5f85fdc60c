/*
 * Shows an image file scaled to the widget, decoding it in a worker thread only once it is
 * painted. Painting asks for the pixel size it needs, and the finished decode stores a pixmap and
 * repaints. All instances share one memory budget: when it is exceeded, the least recently painted
 * images lose their pixmap and decode again at their next paint.
 */
#include <toolkit/file_image.h>
#include <toolkit/theme.h>

#include <QImageReader>
#include <QPainter>
#include <QPainterPath>
#include <QtConcurrent/QtConcurrentRun>

#include <cmath>

namespace tk {

namespace {
// Decoded images of every FileImage, least recently painted first.
struct Budget {
    // An image is listed here exactly while it holds a pixmap: the finished decode adds it and
    // drop() removes it.
    QList<FileImage*> order;
    qint64 bytes = 0;
    qint64 limit = 256ll * 1024 * 1024;
};
Budget& budget() {
    static Budget b;
    return b;
}
qint64 pixmapBytes(const QPixmap& p) {
    // Counts 4 bytes per pixel, so 800 x 600 costs 1,920,000 bytes. The 64-bit cast comes first to
    // keep the product from overflowing.
    return qint64(p.width()) * p.height() * 4;
}
} // namespace

FileImage::FileImage(const QString& path, QWidget* parent) : QWidget(parent), m_path(path) {
    // The header gives the size (no pixel is decoded), so the layout is right before decoding.
    QImageReader reader(path);
    m_imageSize = reader.size();
    // An unreadable header marks the image as failed, so paintEvent never starts a decode for it.
    m_failed = !m_imageSize.isValid();
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

FileImage::~FileImage() {
    drop();
}

void FileImage::setMemoryBudget(qint64 bytes) {
    // A lower limit evicts nothing by itself; it is applied when the next decode finishes.
    budget().limit = bytes;
}

int FileImage::heightForWidth(int width) const {
    // Without a usable size a 297:210 portrait shape stands in: width 400 gives 565. An 800 x 600
    // image gives 300.
    if (!m_imageSize.isValid() || m_imageSize.width() == 0)
        return width * 297 / 210;
    return int(std::lround(double(width) * m_imageSize.height() / m_imageSize.width()));
}

QSize FileImage::sizeHint() const {
    return {400, heightForWidth(400)};
}

void FileImage::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const ColorScheme& s = Theme::colors();
    QSizeF shown =
        m_imageSize.isValid() ? QSizeF(m_imageSize).scaled(size(), Qt::KeepAspectRatio) : QSizeF(size());
    const QRectF target(QPointF((width() - shown.width()) / 2, (height() - shown.height()) / 2), shown);
    QPainterPath clip;
    clip.addRoundedRect(target, m_radius, m_radius);

    // Device pixels: 400 x 300 shown at ratio 2 asks for 800 x 600. After a resize the old pixmap
    // is still drawn, stretched, until the new one arrives.
    const QSize wanted = (shown * devicePixelRatioF()).toSize();
    if (!m_failed && !wanted.isEmpty() && (m_pixmap.isNull() || m_pixmap.size() != wanted))
        startDecode(wanted);
    if (!m_pixmap.isNull()) {
        Budget& b = budget();
        b.order.removeOne(this);
        b.order.append(this);
        p.setClipPath(clip);
        p.drawPixmap(target, m_pixmap, QRectF(QPointF(0, 0), QSizeF(m_pixmap.size())));
        return;
    }
    p.setPen(Qt::NoPen);
    p.setBrush(Theme::color(s.surfaceContainerHigh));
    p.drawPath(clip);
    if (m_failed) {
        p.setPen(Theme::color(s.onSurfaceVariant));
        p.drawText(rect(), Qt::AlignCenter, QStringLiteral("Image illisible"));
    }
}

void FileImage::startDecode(QSize target) {
    // Repaints during a decode ask for the same size again and must not restart it.
    if (m_pending == target)
        return;
    m_pending = target;
    if (!m_watcher) {
        m_watcher = new QFutureWatcher<QImage>(this);
        connect(m_watcher, &QFutureWatcher<QImage>::finished, this, [this] {
            const QImage image = m_watcher->result();
            m_pending = {};
            if (image.isNull()) {
                m_failed = true;
                update();
                return;
            }
            // Takes the old pixmap out of the byte count and the order before the new one is
            // added, so neither is counted twice.
            drop();
            m_pixmap = QPixmap::fromImage(image);
            Budget& b = budget();
            b.bytes += pixmapBytes(m_pixmap);
            b.order.append(this);
            // Each drop() removes the first entry, so the loop ends. This image is spared, even if
            // it exceeds the limit alone.
            while (b.bytes > b.limit && b.order.size() > 1 && b.order.first() != this)
                b.order.first()->drop();
            update();
            emit decoded();
        });
    }
    const QString path = m_path;
    // The worker gets copies and not the widget, which may be destroyed before the read ends. The
    // QPixmap is made later, in the finished handler on the widget's thread.
    m_watcher->setFuture(QtConcurrent::run([path, target] {
        QImageReader reader(path);
        reader.setAutoTransform(true);
        reader.setScaledSize(target);
        return reader.read();
    }));
}

void FileImage::drop() {
    Budget& b = budget();
    if (!m_pixmap.isNull()) {
        b.bytes -= pixmapBytes(m_pixmap);
        m_pixmap = QPixmap();
    }
    b.order.removeOne(this);
}

} // namespace tk
