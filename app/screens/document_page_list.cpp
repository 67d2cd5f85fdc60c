#include "screens/document_page_list.h"

#include "services/detach.h"
#include "services/platform.h"

#include <toolkit/theme.h>

#include <QCoroFuture>
#include <QFile>
#include <QImageReader>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTemporaryDir>
#include <QUuid>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cmath>
#include <mutex>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace {

constexpr int kSpacing = 12;
constexpr int kRadius = 12;
// Pages decoded at once, and how far from the view (in views) pages are decoded ahead.
constexpr int kDecoders = 4;
constexpr double kAhead = 1.0;
// Decoded pages farther than this (in views) from the view are dropped, whatever the budget.
constexpr double kKeep = 2.0;
// The PDF's drawings running at once, and the pause after a scroll or a zoom before they start.
constexpr int kDrawers = 2;
constexpr int kSharpDelayMs = 120;
// A drawing holds at most this many pixels (the plug-in lowers the resolution beyond).
constexpr qint64 kSharpPixels = 16ll * 1024 * 1024;

qint64 g_budget = 128ll * 1024 * 1024;

// Decoded pages are large buffers made on the pool's threads and freed on the UI thread. glibc raises
// its threshold for mapping a block on its own each time such a block is freed, after which page
// buffers land in the threads' arenas and their memory is kept there: the memory would grow with the
// pages seen. A fixed threshold keeps each page buffer its own mapping, given back when freed.
void mapLargeBuffers() {
#ifdef __GLIBC__
    static std::once_flag once;
    std::call_once(once, [] { mallopt(M_MMAP_THRESHOLD, 512 * 1024); });
#endif
}

qint64 bytesOf(const QImage& image) {
    return image.sizeInBytes();
}

// Reads an image, no larger than `limit` pixels wide (an empty limit keeps its size); runs on the pool.
QImage readImage(const QString& path, int limit) {
    QImageReader reader(path);
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    if (limit > 0 && size.isValid() && size.width() > limit)
        reader.setScaledSize(QSize(limit, int(std::lround(double(size.height()) * limit / size.width()))));
    QImage image = reader.read();
    // Pages are opaque: 32 bits without alpha draw fastest.
    if (!image.isNull() && image.format() != QImage::Format_RGB32 && !image.hasAlphaChannel())
        image = image.convertToFormat(QImage::Format_RGB32);
    return image;
}

QList<QSize> readSizes(const QStringList& paths) {
    QList<QSize> sizes;
    sizes.reserve(paths.size());
    for (const QString& path : paths) {
        QImageReader reader(path);
        reader.setAutoTransform(true);
        QSize size = reader.size();
        // The header's size before any rotation that the file asks for.
        if (size.isValid() && reader.transformation().testFlag(QImageIOHandler::TransformationRotate90))
            size.transpose();
        sizes << size;
    }
    return sizes;
}

} // namespace

void DocumentPageList::setMemoryBudget(qint64 bytes) {
    g_budget = bytes;
}

DocumentPageList::DocumentPageList(QStringList imagePaths, QString pdfPath, QWidget* parent)
    : QWidget(parent), m_pdfPath(std::move(pdfPath)), m_budget(g_budget),
      m_alive(std::make_shared<bool>(true)) {
    setObjectName(QStringLiteral("DocumentPageList"));
    mapLargeBuffers();
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    for (const QString& path : std::as_const(imagePaths))
        m_pages.append(Page{path, QSize(), false, false});
    // Until every header is read, the pages take the shape of the first one.
    if (!m_pages.isEmpty())
        m_pages[0].size = QImageReader(m_pages[0].path).size();
    m_sharpTimer.setSingleShot(true);
    m_sharpTimer.setInterval(kSharpDelayMs);
    connect(&m_sharpTimer, &QTimer::timeout, this, &DocumentPageList::startSharp);
    readSizes();
}

DocumentPageList::~DocumentPageList() {
    *m_alive = false;
    stopSharp(0, -1);
}

QStringList DocumentPageList::imagePaths() const {
    QStringList paths;
    for (const Page& page : m_pages)
        paths << page.path;
    return paths;
}

void DocumentPageList::readSizes() {
    QStringList paths;
    for (const Page& page : std::as_const(m_pages))
        paths << page.path;
    const QPointer<DocumentPageList> self(this);
    auto done = [self](const QList<QSize>& sizes) {
        if (!self || sizes.size() != self->m_pages.size())
            return;
        for (int i = 0; i < sizes.size(); ++i) {
            self->m_pages[i].size = sizes[i];
            self->m_pages[i].failed = !sizes[i].isValid() || sizes[i].isEmpty();
        }
        self->m_layoutWidth = -1;
        self->updateGeometry();
        self->update();
    };
    QtConcurrent::run([paths] { return ::readSizes(paths); }).then(this, done);
}

QSizeF DocumentPageList::shapeOf(int index) const {
    const QSize size = m_pages[index].size.isValid() && !m_pages[index].size.isEmpty() ? m_pages[index].size
                       : !m_pages.isEmpty() && m_pages[0].size.isValid() && !m_pages[0].size.isEmpty()
                           ? m_pages[0].size
                           : QSize(210, 297);
    return QSizeF(size);
}

int DocumentPageList::pageWidth(int width) const {
    if (m_zoom < 1)
        return qMax(1, int(std::lround(width * m_zoom)));
    return qMax(1, width);
}

void DocumentPageList::layoutPages(int width) const {
    if (width == m_layoutWidth)
        return;
    m_layoutWidth = width;
    const int pw = pageWidth(width);
    m_tops.resize(m_pages.size());
    m_heights.resize(m_pages.size());
    int y = 0;
    for (int i = 0; i < m_pages.size(); ++i) {
        const QSizeF shape = shapeOf(i);
        const int h = qMax(1, int(std::lround(pw * shape.height() / shape.width())));
        m_tops[i] = y;
        m_heights[i] = h;
        y += h + (i + 1 < m_pages.size() ? kSpacing : 0);
    }
    m_height = y;
}

int DocumentPageList::heightForWidth(int width) const {
    layoutPages(width);
    return m_height;
}

QSize DocumentPageList::sizeHint() const {
    const int width = m_zoom > 1 && m_fitWidth > 0 ? int(m_fitWidth * m_zoom) : 400;
    return {width, heightForWidth(width)};
}

QSize DocumentPageList::minimumSizeHint() const {
    if (m_zoom > 1 && m_fitWidth > 0)
        return {int(m_fitWidth * m_zoom), 0};
    return {0, 0};
}

QRect DocumentPageList::pageRect(int index) const {
    if (index < 0 || index >= m_pages.size())
        return {};
    layoutPages(width());
    const int pw = pageWidth(width());
    return QRect((width() - pw) / 2, m_tops[index], pw, m_heights[index]);
}

int DocumentPageList::pageAt(int y) const {
    if (m_pages.isEmpty())
        return -1;
    layoutPages(width());
    const auto it = std::upper_bound(m_tops.cbegin(), m_tops.cend(), y);
    return qMax(0, int(it - m_tops.cbegin()) - 1);
}

void DocumentPageList::setZoom(double zoom, int fitWidth) {
    zoom = std::clamp(zoom, 0.25, 8.0);
    if (qFuzzyCompare(zoom, m_zoom) && fitWidth == m_fitWidth)
        return;
    m_zoom = zoom;
    m_fitWidth = fitWidth;
    m_layoutWidth = -1;
    setMinimumWidth(zoom > 1 && fitWidth > 0 ? int(fitWidth * zoom) : 0);
    updateGeometry();
    update();
}

int DocumentPageList::decodedPages() const {
    int count = 0;
    for (int i = 0; i < m_pages.size(); ++i)
        count += isDecoded(i) ? 1 : 0;
    return count;
}

bool DocumentPageList::isSharp(int index) const {
    return m_sharp.count(index) > 0;
}

bool DocumentPageList::isDecoded(int index) const {
    return m_base.count(index) > 0 || m_sharp.count(index) > 0;
}

bool DocumentPageList::event(QEvent* event) {
    // A new screen may have another pixel ratio: the drawings are asked again at the new one.
    if (event->type() == QEvent::ScreenChangeInternal)
        m_sharpTimer.start();
    return QWidget::event(event);
}

void DocumentPageList::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    m_layoutWidth = -1;
    m_sharpTimer.start();
}

QRect DocumentPageList::visibleArea() const {
    return visibleRegion().boundingRect();
}

void DocumentPageList::paintEvent(QPaintEvent* event) {
    if (m_pages.isEmpty())
        return;
    layoutPages(width());
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const tk::ColorScheme& s = tk::Theme::colors();
    const QRect exposed = event->rect();
    const int first = pageAt(exposed.top());
    for (int i = first; i < m_pages.size() && m_tops[i] <= exposed.bottom(); ++i) {
        const QRect target = pageRect(i);
        if (!target.intersects(exposed))
            continue;
        QPainterPath clip;
        clip.addRoundedRect(QRectF(target), kRadius, kRadius);
        const auto sharp = m_sharp.find(i);
        const auto base = m_base.find(i);
        const QImage* image = sharp != m_sharp.end() ? &sharp->second.image
                              : base != m_base.end() ? &base->second.image
                                                     : nullptr;
        if (image) {
            p.setClipPath(clip);
            p.drawImage(QRectF(target), *image);
            p.setClipping(false);
            // White paper on a white card: a fine edge shows where the page ends.
            p.setPen(QPen(tk::Theme::color(s.outlineVariant), 1));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(QRectF(target).adjusted(0.5, 0.5, -0.5, -0.5), kRadius, kRadius);
            continue;
        }
        p.setPen(Qt::NoPen);
        p.setBrush(tk::Theme::color(s.surfaceContainerHigh));
        p.drawPath(clip);
        if (m_pages[i].failed) {
            p.setPen(tk::Theme::color(s.onSurfaceVariant));
            p.drawText(target, Qt::AlignCenter, QStringLiteral("Image illisible"));
        }
    }
    p.end();
    schedule();
}

// What the view needs now: the pages near it decoded, the others dropped when over the budget, and
// (after a pause) the pages in it drawn sharp.
void DocumentPageList::schedule() {
    const QRect area = visibleArea();
    if (area.isEmpty() || m_pages.isEmpty())
        return;
    const int ahead = int(area.height() * kAhead);
    const int first = pageAt(area.top() - ahead);
    const int last = pageAt(area.bottom() + ahead);
    startDecodes(first, last);
    if (area != m_lastArea) {
        dropFar(pageAt(area.top() - int(area.height() * kKeep)),
                pageAt(area.bottom() + int(area.height() * kKeep)));
        m_lastArea = area;
        if (!m_pdfPath.isEmpty())
            m_sharpTimer.start();
    }
}

void DocumentPageList::startDecodes(int first, int last) {
    if (m_decoding.size() >= kDecoders)
        return;
    // The pages in view first, then those around it, nearest first.
    const QRect area = visibleArea();
    const int centre = pageAt(area.center().y());
    QList<int> wanted;
    for (int i = first; i <= last; ++i) {
        if (!m_pages[i].failed && !m_base.count(i) && !m_sharp.count(i) && !m_decoding.contains(i))
            wanted << i;
    }
    std::sort(wanted.begin(), wanted.end(),
              [centre](int a, int b) { return qAbs(a - centre) < qAbs(b - centre); });
    const int limit = qCeil(pageRect(centre).width() * devicePixelRatioF());
    const QPointer<DocumentPageList> self(this);
    for (int index : std::as_const(wanted)) {
        if (m_decoding.size() >= kDecoders)
            break;
        // A decode that has already ended runs its continuation at once, and that may have started
        // this page: `wanted` is only what stood before the loop.
        if (m_decoding.contains(index) || m_base.count(index) || m_sharp.count(index))
            continue;
        m_decoding << index;
        const QString path = m_pages[index].path;
        QtConcurrent::run([path, limit] {
            return readImage(path, limit);
        }).then(this, [self, index](const QImage& image) {
            if (self) {
                self->m_decoding.removeOne(index);
                self->decoded(index, image, false, 0);
            }
        });
    }
}

void DocumentPageList::decoded(int index, QImage image, bool sharp, int width) {
    if (index < 0 || index >= m_pages.size())
        return;
    if (image.isNull()) {
        if (sharp)
            m_pages[index].noSharp = true;
        else
            m_pages[index].failed = true;
        update(pageRect(index));
        schedule();
        return;
    }
    if (sharp) {
        // A drawing whose shape is not the page image's is not that page (a list that does not follow
        // the PDF's pages): the page image stays.
        const QSizeF shape = shapeOf(index);
        const double expected = shape.height() / shape.width();
        const double got = double(image.height()) / image.width();
        if (std::abs(got - expected) > 0.03 * expected) {
            m_pages[index].noSharp = true;
            return;
        }
        auto old = m_sharp.find(index);
        if (old != m_sharp.end()) {
            m_bytes -= old->second.bytes;
            m_sharp.erase(old);
        }
        m_sharp[index] = Cached{image, bytesOf(image)};
        m_sharpWidth[index] = width;
        m_bytes += bytesOf(image);
        // The page image is not needed while the drawing is there.
        auto base = m_base.find(index);
        if (base != m_base.end()) {
            m_bytes -= base->second.bytes;
            m_base.erase(base);
        }
    } else {
        if (m_sharp.count(index))
            return;
        auto old = m_base.find(index);
        if (old != m_base.end()) {
            m_bytes -= old->second.bytes;
            m_base.erase(old);
        }
        m_base[index] = Cached{image, bytesOf(image)};
        m_bytes += bytesOf(image);
    }
    trim();
    update(pageRect(index));
    emit pageDecoded(index);
    schedule();
}

void DocumentPageList::dropFar(int first, int last) {
    for (std::map<int, Cached>* from : {&m_base, &m_sharp}) {
        for (auto it = from->begin(); it != from->end();) {
            if (it->first >= first && it->first <= last) {
                ++it;
                continue;
            }
            m_bytes -= it->second.bytes;
            if (from == &m_sharp)
                m_sharpWidth.erase(it->first);
            it = from->erase(it);
        }
    }
}

// Over the budget, the pages farthest from the view go first; the pages in view stay.
void DocumentPageList::trim() {
    if (m_bytes <= m_budget)
        return;
    const QRect area = visibleArea();
    const int first = pageAt(area.top());
    const int last = pageAt(area.bottom());
    const int centre = (first + last) / 2;
    QList<std::pair<int, bool>> candidates; // page, sharp
    for (const auto& [index, cached] : m_base)
        if (index < first || index > last)
            candidates.append({index, false});
    for (const auto& [index, cached] : m_sharp)
        if (index < first || index > last)
            candidates.append({index, true});
    std::sort(candidates.begin(), candidates.end(), [centre](const auto& a, const auto& b) {
        return qAbs(a.first - centre) > qAbs(b.first - centre);
    });
    for (const auto& [index, sharp] : std::as_const(candidates)) {
        if (m_bytes <= m_budget)
            break;
        std::map<int, Cached>& from = sharp ? m_sharp : m_base;
        auto it = from.find(index);
        m_bytes -= it->second.bytes;
        from.erase(it);
        if (sharp)
            m_sharpWidth.erase(index);
    }
}

void DocumentPageList::stopSharp(int keepFirst, int keepLast) {
    for (auto it = m_drawing.begin(); it != m_drawing.end();) {
        if (it->first >= keepFirst && it->first <= keepLast) {
            ++it;
            continue;
        }
        if (it->second.control)
            it->second.control->stop();
        it = m_drawing.erase(it);
    }
}

namespace {

QFuture<QImage> readBack(const QString& path) {
    return QtConcurrent::run([path] {
        QImage read = readImage(path, 0);
        QFile::remove(path);
        return read;
    });
}

// One drawing of a page from the PDF, read back off the UI thread; `done` hears the image (null on
// failure) unless the list went away.
QCoro::Task<> drawSharp(QString pdf, int page, int width, QString file, RenderProgress* control,
                        std::shared_ptr<bool> alive, std::function<void(QImage)> done) {
    const QString error = co_await Platform::instance().renderPage(pdf, page, width, file, control);
    QImage image;
    if (error.isEmpty() && *alive && !control->isStopped()) {
        const QFuture<QImage> reading = readBack(file);
        const QImage read = co_await reading;
        image = read;
    } else {
        QFile::remove(file);
    }
    const bool stopped = control->isStopped();
    control->deleteLater();
    if (*alive && !stopped)
        done(image);
}

} // namespace

void DocumentPageList::startSharp() {
    if (m_pdfPath.isEmpty() || !QFile::exists(m_pdfPath))
        return;
    const QRect area = visibleArea();
    if (area.isEmpty())
        return;
    const int first = pageAt(area.top());
    const int last = pageAt(area.bottom());
    stopSharp(first, last);
    if (!m_scratch) {
        m_scratch = std::make_unique<QTemporaryDir>();
        if (!m_scratch->isValid())
            return;
    }
    const qreal ratio = devicePixelRatioF();
    for (int i = first; i <= last && int(m_drawing.size()) < kDrawers; ++i) {
        if (m_pages[i].noSharp)
            continue;
        const QRect target = pageRect(i);
        int wanted = qCeil(target.width() * ratio);
        const QSizeF shape = shapeOf(i);
        const double pixels = double(wanted) * wanted * shape.height() / shape.width();
        if (pixels > double(kSharpPixels))
            wanted = int(wanted * std::sqrt(double(kSharpPixels) / pixels));
        const auto have = m_sharpWidth.find(i);
        if (have != m_sharpWidth.end() && qAbs(have->second - wanted) <= 2)
            continue;
        const auto running = m_drawing.find(i);
        if (running != m_drawing.end()) {
            if (running->second.width == wanted)
                continue;
            if (running->second.control)
                running->second.control->stop();
            m_drawing.erase(running);
        }
        // The page image is as sharp as the screen needs: nothing to draw.
        const auto base = m_base.find(i);
        if (have == m_sharpWidth.end() && base != m_base.end() && base->second.image.width() >= wanted - 2)
            continue;
        auto* control = new RenderProgress;
        m_drawing[i] = Sharp{control, wanted};
        const QString file =
            m_scratch->filePath(QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral(".ppm"));
        const QPointer<DocumentPageList> self(this);
        detach(drawSharp(m_pdfPath, i, wanted, file, control, m_alive,
                         [self, i, wanted, control](QImage image) {
                             if (!self)
                                 return;
                             const auto it = self->m_drawing.find(i);
                             if (it == self->m_drawing.end() || it->second.control != control)
                                 return;
                             self->m_drawing.erase(it);
                             self->decoded(i, image, true, wanted);
                             self->m_sharpTimer.start();
                         }),
               "sharp page");
    }
}
