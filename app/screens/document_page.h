#pragma once

#include "models/scan_category.h"
#include "models/scanned_document.h"
#include "services/api_service.h"
#include "services/document_store.h"

#include <toolkit/page.h>

#include <QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QPointer>

#include <memory>
#include <optional>

class DocumentPageList;
class QLabel;
class QStackedWidget;
class RenderProgress;

namespace tk {
class Button;
class Card;
class CircularProgress;
class IconButton;
class LinearProgress;
class ScrollColumn;
} // namespace tk

// One document of the library: its pages and extracted text, and what the user does with it (open,
// share, rename, move to another category, delete). A document whose files are not on this machine is
// downloaded when the screen is first shown. Opened by the home screen, which reloads its library when
// this screen closes.
class DocumentPage : public tk::Page {
    Q_OBJECT
public:
    DocumentPage(ScannedDocument document, std::shared_ptr<DocumentStore> store,
                 std::shared_ptr<ApiService> api, QWidget* parent = nullptr);
    ~DocumentPage() override;

    QCoro::Task<> _loadRemoteDocument();
    // A document whose page images are fewer than its PDF's pages: the pages are drawn again from the
    // PDF on the disk (no download); a PDF that cannot be read is downloaded again.
    QCoro::Task<> _resumeRendering();
    RenderProgress* _startRendering();
    void _endRendering(RenderProgress* render);
    QCoro::Task<> _openPdf();
    QCoro::Task<> _sharePdf();
    QCoro::Task<> _rename();
    QCoro::Task<> _changeCategory();
    QCoro::Task<> _delete();

    // Whether the screen downloads `document` as soon as it is shown.
    static bool _needsDownload(const ScannedDocument& document);

    // The document's text read on this computer, shown in the text card when the server's text is
    // blank (with a line that says where it comes from); it is never stored in the document's record.
    void setRecognisedText(QString text);
    const QString& recognisedText() const { return m_recognisedText; }

    const ScannedDocument& document() const { return _document; }
    bool isBusy() const { return m_busy; }
    const std::optional<QString>& errorText() const { return m_errorText; }
    // The five buttons of the title bar, in their order: rename, category, open, share, delete.
    const QList<tk::IconButton*>& titleButtons() const { return m_titleButtons; }
    tk::Button* openButton() const { return m_openButton; }
    tk::Button* shareButton() const { return m_shareButton; }
    // The centred progress indicator (shown while busy without page images) and its text.
    tk::CircularProgress* progressIndicator() const { return m_progress; }
    QLabel* progressLabel() const { return m_progressLabel; }
    tk::ScrollColumn* column() const { return m_column; }
    // The page images (none while the progress indicator is shown alone).
    DocumentPageList* pageList() const { return m_pageList; }

    // The zoom of the pages: 1 (the default) fits them to the width of their card.
    double zoom() const { return m_zoom; }
    void setZoom(double zoom);
    void zoomIn();
    void zoomOut();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void rebuild();
    void restoreKeptFocus();
    void setBusy(bool busy);
    void showProgress(int written, int pageCount);
    void scrollBy(int pages);
    void stopRendering();
    void fitPages();
    int fitWidth() const;
    // Runs a task that nobody awaits, so that a failure it raises cannot be lost silently.
    static QCoro::Task<> detached(QCoro::Task<> task);

    ScannedDocument _document;
    std::shared_ptr<DocumentStore> m_store;
    std::shared_ptr<ApiService> m_api;
    bool m_busy = false;
    bool m_acting = false; // a rename or a deletion is under way
    bool m_started = false;
    std::optional<QString> m_errorText;
    QString m_recognisedText;
    // The name of the control of the list that had the keyboard when it was last built again, until the
    // keyboard is on it again (it may be disabled meanwhile).
    QString m_keptFocus;
    QPointer<RenderProgress> m_render;

    QList<tk::IconButton*> m_titleButtons;
    QStackedWidget* m_stack = nullptr;
    QWidget* m_progressView = nullptr;
    tk::CircularProgress* m_progress = nullptr;
    QLabel* m_progressLabel = nullptr;
    tk::LinearProgress* m_listProgress = nullptr;
    tk::ScrollColumn* m_column = nullptr;
    DocumentPageList* m_pageList = nullptr;
    tk::Card* m_pagesCard = nullptr;
    double m_zoom = 1;
    tk::Button* m_openButton = nullptr;
    tk::Button* m_shareButton = nullptr;
};
