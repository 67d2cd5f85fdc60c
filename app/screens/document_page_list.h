#pragma once

#include <QImage>
#include <QList>
#include <QPointer>
#include <QSize>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <map>
#include <memory>

class QTemporaryDir;
class RenderProgress;

// The pages of a document, one under the other, each at the full width of the list (times the zoom),
// scaled to fit without cropping, with rounded corners. It is one widget however long the document:
// only the pages near the view are decoded, off the UI thread, into a cache with a byte budget that
// drops the pages farthest from the view first. When the PDF is on the disk, the pages in view are
// also drawn from it at the screen's own resolution (in the printing plug-in's process), and the page
// image stands in until that sharper drawing is ready. Pages far from the view are dropped even
// within the budget, so the memory follows the view, not the length of the document.
class DocumentPageList : public QWidget {
    Q_OBJECT
public:
    DocumentPageList(QStringList imagePaths, QString pdfPath, QWidget* parent = nullptr);
    ~DocumentPageList() override;

    int pageCount() const { return int(m_pages.size()); }
    QStringList imagePaths() const;
    const QString& pdfPath() const { return m_pdfPath; }
    // The place of page `index` in the list, at the current width and zoom.
    QRect pageRect(int index) const;
    // The page at height `y` of the list (the nearest one between two pages).
    int pageAt(int y) const;

    // 1 is fit-to-width; below it the pages are narrower and centred. Above it the list asks for a
    // width of `fitWidth` times the zoom (its place then scrolls sideways).
    void setZoom(double zoom, int fitWidth);
    double zoom() const { return m_zoom; }

    // What the cache holds (for the tests and the benchmarks).
    int decodedPages() const;
    qint64 cachedBytes() const { return m_bytes; }
    bool isSharp(int index) const;
    bool isDecoded(int index) const;
    // The bytes of decoded pages kept at most by every list made after the call (128 MB unless set).
    static void setMemoryBudget(qint64 bytes);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    // A page's image (or its sharper drawing) is ready to be seen.
    void pageDecoded(int index);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;

private:
    struct Page {
        QString path;
        QSize size;           // of the page image, from its header; invalid until read or when unreadable
        bool failed = false;  // the image cannot be read
        bool noSharp = false; // the PDF's drawing of it failed or does not match: not asked again
    };
    struct Cached {
        QImage image;
        qint64 bytes = 0;
    };
    struct Sharp {
        QPointer<RenderProgress> control;
        int width = 0;
    };

    QSizeF shapeOf(int index) const;
    int pageWidth(int width) const;
    void layoutPages(int width) const;
    QRect visibleArea() const;
    void schedule();
    void startDecodes(int first, int last);
    void decoded(int index, QImage image, bool sharp, int width);
    void startSharp();
    void stopSharp(int keepFirst, int keepLast);
    void trim();
    void dropFar(int first, int last);
    void readSizes();

    QList<Page> m_pages;
    QString m_pdfPath;
    double m_zoom = 1;
    int m_fitWidth = 0;
    qint64 m_budget;

    // The layout for the last width asked: each page's top and height.
    mutable int m_layoutWidth = -1;
    mutable QList<int> m_tops;
    mutable QList<int> m_heights;
    mutable int m_height = 0;

    std::map<int, Cached> m_base;  // decoded page images
    std::map<int, Cached> m_sharp; // the PDF's drawings
    std::map<int, int> m_sharpWidth;
    qint64 m_bytes = 0;
    QList<int> m_decoding;
    std::map<int, Sharp> m_drawing;
    QRect m_lastArea;
    QTimer m_sharpTimer;
    std::unique_ptr<QTemporaryDir> m_scratch;
    std::shared_ptr<bool> m_alive;
};
