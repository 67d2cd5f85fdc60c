#pragma once

#include <QFutureWatcher>
#include <QImage>
#include <QPixmap>
#include <QWidget>

namespace tk {

// An image file shown at the full width of its place, scaled to fit without cropping, with rounded
// corners. Decoding runs on the thread pool and starts only when the image is first painted, so a
// long column of pages decodes the pages in view; decoded images share a memory budget, and the
// images painted longest ago are dropped (and decoded again when seen).
class FileImage : public QWidget {
    Q_OBJECT
public:
    explicit FileImage(const QString& path, QWidget* parent = nullptr);
    ~FileImage() override;

    QString path() const { return m_path; }
    bool isDecoded() const { return !m_pixmap.isNull(); }
    bool failed() const { return m_failed; }
    // The image's own size in pixels (read from its header), invalid when unreadable.
    QSize imageSize() const { return m_imageSize; }
    void setCornerRadius(int radius) { m_radius = radius; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

    // Bytes of decoded images kept at most, for the whole process.
    static void setMemoryBudget(qint64 bytes);

signals:
    void decoded();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void startDecode(QSize target);
    void drop();

    QString m_path;
    QSize m_imageSize;
    QPixmap m_pixmap;
    QFutureWatcher<QImage>* m_watcher = nullptr;
    QSize m_pending;
    int m_radius = 12;
    bool m_failed = false;
};

} // namespace tk
