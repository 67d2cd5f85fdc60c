/*
 * Shows one scanned document: its category, its pages and its recognised text, with actions to
 * rename, move, open, share and delete it. On first show it downloads the document or finishes
 * rendering its pages. Each action is a coroutine that sets m_busy or m_acting, calls rebuild to
 * redraw the whole column from _document and those flags, and tests after each wait whether the
 * page is still shown. Zoom and scroll position are handled here, while a separate list widget
 * draws the pages.
 */
#include "screens/document_page.h"

#include "models/json_text.h"
#include "models/server_document.h"
#include "screens/document_page_list.h"
#include "services/platform.h"

#include <toolkit/app_bar.h>
#include <toolkit/bottom_sheet.h>
#include <toolkit/button.h>
#include <toolkit/card.h>
#include <toolkit/circular_progress.h>
#include <toolkit/dialog.h>
#include <toolkit/entry_list.h>
#include <toolkit/expandable_card.h>
#include <toolkit/icon_button.h>
#include <toolkit/linear_progress.h>
#include <toolkit/list_entry.h>
#include <toolkit/navigator.h>
#include <toolkit/scroll_column.h>
#include <toolkit/selectable_text.h>
#include <toolkit/snack_area.h>
#include <toolkit/still_shown.h>
#include <toolkit/text.h>
#include <toolkit/text_field.h>
#include <toolkit/theme.h>

#include <QApplication>
#include <QCoreApplication>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLoggingCategory>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

// Warnings and debug messages fall below this threshold, so they appear only when a logging rule
// enables them.
Q_LOGGING_CATEGORY(lcDocument, "plivora.document", QtCriticalMsg)

namespace {

const QString kNoCategory = QStringLiteral("Sans catégorie");
// The widest the column of cards gets at fit-to-width, and the zoom's steps.
constexpr int kColumnWidth = 960;
// Must stay in ascending order: zoomIn takes the first larger step, zoomOut searches from the end,
// and setZoom uses the first and last values as its limits.
constexpr double kZoomSteps[] = {0.5, 0.67, 0.8, 1.0, 1.25, 1.5, 2.0, 3.0, 4.0};
// The result of the "no category" row in the sheet. It is a string while the other rows give an
// integer index, so choiceOf can tell them apart by type.
const QString kNoCategoryChoice = QStringLiteral("\x01none");

// The title of the bar: one line, cut with an ellipsis, whatever the length of the name.
class ElidedTitle : public QLabel {
public:
    explicit ElidedTitle(const QString& text) : m_full(text) {
        setFont(tk::Theme::font(tk::TextStyle::TitleLarge));
        // The layout may make the title narrower than its hint; refresh then cuts the text to the
        // width it got.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        setMinimumWidth(40);
        setToolTip(text.left(500));
        setAccessibleName(tk::boundedText(text, 500, 1));
        refresh();
    }
    // Measured from the name rather than from the elided text, otherwise a title once cut would
    // ask for less room and never grow back. A name 500 pixels wide asks for 508, and the request
    // stops at 4000.
    QSize sizeHint() const override {
        return {qMin(fontMetrics().horizontalAdvance(tk::boundedText(m_full, 300, 1)) + 8, 4000),
                QLabel::sizeHint().height()};
    }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QLabel::resizeEvent(event);
        refresh();
    }

private:
    void refresh() {
        // Only the start of a very long name can be shown: measuring all of it would cost for nothing.
        setText(fontMetrics().elidedText(tk::boundedText(m_full, 1000, 1), Qt::ElideRight, qMax(0, width())));
    }
    QString m_full;
};

// The stored path alone proves nothing, as the file may have been removed since; a directory at
// that path does not count either.
bool pdfExists(const ScannedDocument& document) {
    return !document.pdfPath().isEmpty() && QFileInfo(document.pdfPath()).isFile();
}

QString failureText(const std::exception& error) {
    return QString::fromUtf8(error.what());
}

// The outcome of the category sheet: no choice, or a category (none for "Sans catégorie").
struct CategoryChoice {
    bool chosen = false;
    std::optional<ScanCategory> category;
};

// Turns the sheet's result into a choice, using the same list the sheet was built from, since the
// result is an index into it. A sheet closed without a value, an index out of range or a value of
// another type all count as no choice.
CategoryChoice choiceOf(const QVariant& result, const QList<ScanCategory>& categories) {
    CategoryChoice choice;
    if (!result.isValid())
        return choice;
    if (result.typeId() == QMetaType::QString && result.toString() == kNoCategoryChoice) {
        choice.chosen = true;
        return choice;
    }
    const int index = result.toInt();
    if (result.typeId() == QMetaType::Int && index >= 0 && index < categories.size()) {
        choice.chosen = true;
        choice.category = categories[index];
    }
    return choice;
}

tk::BottomSheet* categorySheet(const QList<ScanCategory>& categories,
                               const std::optional<QString>& currentId) {
    auto* sheet = new tk::BottomSheet(QStringLiteral("Changer de catégorie"));
    sheet->setObjectName(QStringLiteral("CategorySheet"));
    // One list, as every list of the program: the arrows move between the rows, Enter or a click
    // chooses, Tab leaves it.
    QList<tk::ListItem> items;
    items.reserve(categories.size() + 1);
    // Stays on the first row when the document has no category or one that is not in the list.
    int currentRow = 0;
    for (int i = 0; i < categories.size(); ++i) {
        const ScanCategory& category = categories[i];
        const bool current = currentId && *currentId == category.id();
        if (current)
            currentRow = i;
        items.append(tk::ListItem::entry(
            current ? QStringLiteral("radio_button_checked") : QStringLiteral("radio_button_unchecked"),
            category.name(), QString::number(category.documentCount()) + QStringLiteral(" document(s)"),
            QVariant(i), false));
    }
    items.append(tk::ListItem::entry(QStringLiteral("folder_off"), kNoCategory, QString(),
                                     QVariant(kNoCategoryChoice), false));
    // The sheet closes with the activated row's data, which choiceOf reads back. Rows 0 to n-1
    // carry their index and the last one carries kNoCategoryChoice.
    auto* list = sheet->add(new tk::EntryList);
    list->setObjectName(QStringLiteral("CategorySheetList"));
    list->setAccessibleName(QStringLiteral("Changer de catégorie"));
    list->setItems(std::move(items));
    list->onActivated([sheet](const tk::ListItem& item) { sheet->close(item.data); });
    // As tall as its rows: the sheet grows with them and scrolls (up to 90 % of the window) to the
    // row the arrows reach.
    int height = 0;
    for (int row = 0; row < list->rowCount(); ++row)
        height += list->sizeHintForRow(row);
    list->setFixedHeight(height);
    list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->setCurrentIndex(list->model()->index(currentRow, 0));
    // The list has its full height and does not scroll by itself, so the nearest scroll area above
    // it must follow the current row. The margin is half a row plus 8: for a row 56 pixels high,
    // 36 pixels are kept visible on each side of its centre, which is the row and a small gap.
    QObject::connect(list->selectionModel(), &QItemSelectionModel::currentChanged, list,
                     [list](const QModelIndex& current) {
                         for (QWidget* p = list->parentWidget(); p; p = p->parentWidget())
                             if (auto* area = qobject_cast<QScrollArea*>(p)) {
                                 const QRect row = list->visualRect(current);
                                 const QPoint centre = list->mapTo(area->widget(), row.center());
                                 area->ensureVisible(centre.x(), centre.y(), 0, row.height() / 2 + 8);
                                 return;
                             }
                     });
    return sheet;
}

// GCC 12 destroys class temporaries of a conditional expression twice inside a coroutine: the
// coroutines below take their texts and lists from helpers like these.
QString movedText(const std::optional<QString>& categoryName) {
    if (categoryName)
        return QStringLiteral("Document déplacé dans « ") + *categoryName + QStringLiteral(" ».");
    return QStringLiteral("Document retiré de sa catégorie.");
}

QStringList onePath(const QString& path) {
    return QStringList(path);
}

tk::Dialog* renameDialog(const QString& name) {
    auto* dialog = new tk::Dialog(QStringLiteral("Renommer"));
    dialog->setObjectName(QStringLiteral("RenameDialog"));
    auto* field = dialog->add(new tk::TextField(QStringLiteral("Nom du document")));
    field->setObjectName(QStringLiteral("RenameField"));
    field->setText(name);
    field->edit()->selectAll();
    dialog->setInitialFocus(field->edit());
    dialog->addAction(QStringLiteral("Annuler"));
    // Closes with the trimmed text. A name made only of spaces becomes empty, which _rename takes
    // as no answer.
    dialog->addAction(QStringLiteral("Enregistrer"),
                      [dialog, field] { dialog->close(field->text().trimmed()); });
    return dialog;
}

} // namespace

// Builds the fixed parts once: the title bar, the progress view, the scrolled column, the bottom
// buttons and the shortcuts. What depends on the document's state is left to rebuild, called last
// because it uses all of these widgets. No loading starts here; showEvent does that.
DocumentPage::DocumentPage(ScannedDocument document, std::shared_ptr<DocumentStore> store,
                           std::shared_ptr<ApiService> api, QWidget* parent)
    : tk::Page(QString(), parent), _document(std::move(document)), m_store(std::move(store)),
      m_api(std::move(api)) {
    setObjectName(QStringLiteral("DocumentPage"));
    tk::AppBar* bar = appBar();
    bar->setTitleWidget(new ElidedTitle(_document.name()));
    bar->setAccessibleName(tk::boundedText(_document.name(), 500, 1));
    // The order matters: the shortcuts below look up buttons by position (0 rename, 2 open, 4
    // delete), and the object names are assigned from a parallel array that needs one entry per
    // button.
    m_titleButtons = {
        bar->addAction(QStringLiteral("edit"), QStringLiteral("Renommer"), [this] { detached(_rename()); }),
        bar->addAction(QStringLiteral("folder"), QStringLiteral("Changer de catégorie"),
                       [this] { detached(_changeCategory()); }),
        bar->addAction(QStringLiteral("open_in_new"), QStringLiteral("Ouvrir le PDF"),
                       [this] { detached(_openPdf()); }),
        bar->addAction(QStringLiteral("share"), QStringLiteral("Partager le PDF"),
                       [this] { detached(_sharePdf()); }),
        bar->addAction(QStringLiteral("delete"), QStringLiteral("Supprimer"),
                       [this] { detached(_delete()); }),
    };
    const char* names[] = {"RenameButton", "CategoryButton", "OpenButton", "ShareButton", "DeleteButton"};
    for (int i = 0; i < m_titleButtons.size(); ++i)
        m_titleButtons[i]->setObjectName(QString::fromLatin1(names[i]));

    m_stack = setBody(new QStackedWidget);
    m_progressView = new QWidget;
    auto* progressLayout = new QVBoxLayout(m_progressView);
    progressLayout->addStretch(1);
    m_progress = new tk::CircularProgress(48);
    m_progress->setObjectName(QStringLiteral("DocumentProgress"));
    progressLayout->addWidget(m_progress, 0, Qt::AlignHCenter);
    m_progressLabel = tk::text(QString(), tk::TextStyle::BodyMedium, tk::Theme::colors().onSurfaceVariant);
    m_progressLabel->setObjectName(QStringLiteral("DocumentProgressLabel"));
    m_progressLabel->setWordWrap(false); // one short line; a wrapping label keeps the width of its first text
    m_progressLabel->setAlignment(Qt::AlignHCenter);
    progressLayout->addSpacing(12);
    progressLayout->addWidget(m_progressLabel, 0, Qt::AlignHCenter);
    progressLayout->addStretch(1);
    m_stack->addWidget(m_progressView);

    m_column = new tk::ScrollColumn;
    m_column->setObjectName(QStringLiteral("DocumentColumn"));
    m_column->setMaxContentWidth(960);
    m_column->setContentMargins(0, 8, 0, 16);
    m_stack->addWidget(m_column);

    auto* bottom = new QWidget;
    bottom->setObjectName(QStringLiteral("DocumentActions"));
    auto* bottomLayout = new QVBoxLayout(bottom);
    bottomLayout->setContentsMargins(16, 8, 16, 16);
    bottomLayout->setSpacing(8);
    m_openButton = new tk::Button(QStringLiteral("picture_as_pdf"), QStringLiteral("Ouvrir le PDF"));
    m_openButton->setObjectName(QStringLiteral("OpenPdfButton"));
    m_openButton->setFullWidth(true);
    m_openButton->onClick([this] { detached(_openPdf()); });
    m_shareButton =
        new tk::Button(QStringLiteral("share"), QStringLiteral("Partager le PDF"), tk::Button::Outlined);
    m_shareButton->setObjectName(QStringLiteral("SharePdfButton"));
    m_shareButton->setFullWidth(true);
    m_shareButton->onClick([this] { detached(_sharePdf()); });
    bottomLayout->addWidget(m_openButton);
    bottomLayout->addWidget(m_shareButton);
    setBottomBar(bottom);

    // The keyboard: F2 renames, Delete deletes, Ctrl+O opens, Alt+Left goes back (Esc is the root's),
    // Page Up/Down and Home/End move through the pages.
    auto shortcut = [this](const QKeySequence& keys, std::function<void()> action) {
        auto* s = new QShortcut(keys, this);
        // Active only while the focus is in this page or one of its children, so that another page
        // of the same window does not trigger these actions.
        s->setContext(Qt::WidgetWithChildrenShortcut);
        connect(s, &QShortcut::activated, this, std::move(action));
    };
    // A shortcut does not pass through its button, so it asks whether the button is enabled;
    // rebuild thereby controls the mouse and the keyboard together.
    auto enabled = [this](int button) { return m_titleButtons[button]->isEnabled(); };
    shortcut(QKeySequence(Qt::Key_F2), [this, enabled] {
        if (enabled(0))
            detached(_rename());
    });
    shortcut(QKeySequence(Qt::Key_Delete), [this, enabled] {
        if (enabled(4))
            detached(_delete());
    });
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_O), [this, enabled] {
        if (enabled(2))
            detached(_openPdf());
    });
    shortcut(QKeySequence(Qt::ALT | Qt::Key_Left), [this] {
        // Pops only when this page is on top, since a page or screen opened over it would
        // otherwise be the one affected.
        if (isMounted() && navigator() && navigator()->top() == this)
            pop();
    });
    // Ctrl+= (or Ctrl++), Ctrl+- and Ctrl+0 zoom the pages; so does Ctrl with the wheel.
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_Equal), [this] { zoomIn(); });
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_Plus), [this] { zoomIn(); });
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_Minus), [this] { zoomOut(); });
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_0), [this] { setZoom(1); });
    // The viewport receives the wheel events before the scroll area acts on them, so Ctrl with the
    // wheel has to be caught there.
    m_column->viewport()->installEventFilter(this);
    shortcut(QKeySequence(Qt::Key_PageDown), [this] { scrollBy(1); });
    shortcut(QKeySequence(Qt::Key_PageUp), [this] { scrollBy(-1); });
    shortcut(QKeySequence(Qt::Key_Home), [this] { m_column->verticalScrollBar()->setValue(0); });
    shortcut(QKeySequence(Qt::Key_End),
             [this] { m_column->verticalScrollBar()->setValue(m_column->verticalScrollBar()->maximum()); });

    rebuild();
}

// Can be called at any time after construction. An unchanged text returns early, which spares a
// full redraw; rebuild decides whether the text is used, as the document's own text comes first.
void DocumentPage::setRecognisedText(QString text) {
    if (text == m_recognisedText)
        return;
    m_recognisedText = std::move(text);
    rebuild();
}

DocumentPage::~DocumentPage() {
    stopRendering();
}

// True when something needed to show the document on this computer is not there: it exists only on
// the server, has no page images or has no PDF path. This looks at the record, not at the disk;
// pdfExists does the latter.
bool DocumentPage::_needsDownload(const ScannedDocument& document) {
    return document.remoteOnly() || document.imagePaths().isEmpty() || document.pdfPath().isEmpty();
}

// Runs an action nobody waits for. An exception that escapes the action ends here in the log, as
// there is no caller left to receive it.
QCoro::Task<> DocumentPage::detached(QCoro::Task<> task) {
    try {
        co_await task;
    } catch (const std::exception& error) {
        qCWarning(lcDocument) << "document action failed:" << error.what();
    }
}

void DocumentPage::showEvent(QShowEvent* event) {
    tk::Page::showEvent(event);
    // The page is shown again each time a screen above it closes; the flag keeps the loading from
    // starting twice. A document with nothing local is downloaded, and one that only lacks some
    // pages resumes from its PDF.
    if (m_started)
        return;
    m_started = true;
    if (_needsDownload(_document))
        detached(_loadRemoteDocument());
    else if (ApiService::hasMissingPages(_document))
        detached(_resumeRendering());
}

void DocumentPage::hideEvent(QHideEvent* event) {
    tk::Page::hideEvent(event);
    // Leaving the screen stops the rendering at the next page; the download then ends with the pages
    // written so far.
    if (!isMounted())
        stopRendering();
}

void DocumentPage::stopRendering() {
    if (m_render)
        m_render->stop();
}

// Watches the column's viewport for two things: Ctrl with the wheel, which zooms by one step per
// event, and a change of size. Other events go on to the base class.
bool DocumentPage::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_column->viewport()) {
        if (event->type() == QEvent::Wheel) {
            auto* wheel = static_cast<QWheelEvent*>(event);
            if (wheel->modifiers().testFlag(Qt::ControlModifier) && m_pageList) {
                const int delta = wheel->angleDelta().y();
                if (delta > 0)
                    zoomIn();
                else if (delta < 0)
                    zoomOut();
                // The event is consumed even when the vertical delta is 0, so the column does not
                // scroll while Ctrl is held.
                return true;
            }
        } else if (event->type() == QEvent::Resize && m_zoom > 1) {
            // Zoomed pages keep their zoom of the width that fits.
            fitPages();
        }
    }
    return tk::Page::eventFilter(watched, event);
}

// The width of a page at zoom 1: the viewport, at most kColumnWidth, less the card's margins. With
// a viewport of 1200 and margins of 12 on each side, that gives 960 - 24 = 936. It is at least 1,
// and 0 means there is no pages card yet.
int DocumentPage::fitWidth() const {
    if (!m_pagesCard)
        return 0;
    const QMargins margins = m_pagesCard->contentLayout()->contentsMargins();
    return qMax(1, qMin(m_column->viewport()->width(), kColumnWidth) - margins.left() - margins.right());
}

// Applies m_zoom to the page list and lets the column grow with it. At 1.5 the column may reach
// 1440 pixels and a horizontal bar appears if needed; at 1 or below it keeps 960 and the bar is
// off. Does nothing without a page list, so rebuild calls it after making one.
void DocumentPage::fitPages() {
    if (!m_pageList)
        return;
    m_pageList->setZoom(m_zoom, fitWidth());
    m_column->setMaxContentWidth(m_zoom > 1 ? int(std::ceil(kColumnWidth * m_zoom)) : kColumnWidth);
    m_column->setHorizontalScrollBarPolicy(m_zoom > 1 ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
}

void DocumentPage::zoomIn() {
    for (double step : kZoomSteps) {
        // The small tolerance keeps a zoom equal to a step from matching that step again. From 1.0
        // the next one is 1.25; at 4.0 nothing matches and the zoom stays.
        if (step > m_zoom + 1e-6) {
            setZoom(step);
            return;
        }
    }
}

void DocumentPage::zoomOut() {
    for (auto it = std::rbegin(kZoomSteps); it != std::rend(kZoomSteps); ++it) {
        if (*it < m_zoom - 1e-6) {
            setZoom(*it);
            return;
        }
    }
}

// Changes the zoom while keeping the same spot of the same page in the middle of the view. The
// spot is stored as a page number and two fractions of that page, because pixel positions do not
// survive the new layout.
void DocumentPage::setZoom(double zoom) {
    zoom = std::clamp(zoom, kZoomSteps[0], std::end(kZoomSteps)[-1]);
    if (std::abs(zoom - m_zoom) < 1e-6)
        return;
    QScrollBar* bar = m_column->verticalScrollBar();
    QScrollBar* across = m_column->horizontalScrollBar();
    // The point of the pages at the middle of the view stays there.
    int anchorPage = -1;
    double anchorY = 0;
    double anchorX = 0.5;
    if (m_pageList && m_pageList->isVisible()) {
        const QPoint middle = m_column->viewport()->rect().center();
        const QPoint inList = m_pageList->mapFrom(m_column->viewport(), middle);
        anchorPage = m_pageList->pageAt(inList.y());
        const QRect page = m_pageList->pageRect(anchorPage);
        // A page whose top is at 200 and height is 1000, with the middle of the view at 450 in the
        // list, gives 0.25. If the page then moves to 400 and is 2000 high, the target is 400 +
        // 500 = 900.
        anchorY = page.height() > 0 ? double(inList.y() - page.top()) / page.height() : 0;
        anchorX =
            page.width() > 0 ? std::clamp(double(inList.x() - page.left()) / page.width(), 0.0, 1.0) : 0.5;
    }
    m_zoom = zoom;
    fitPages();
    // No page was visible to hold in place: the zoom is stored and the scroll position left alone.
    if (anchorPage < 0)
        return;
    // The new layout at once, so that the view can be placed on it.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    const QRect page = m_pageList->pageRect(anchorPage);
    const QPoint target =
        m_pageList->mapTo(m_column->widget(), QPoint(page.left() + int(page.width() * anchorX),
                                                     page.top() + int(page.height() * anchorY)));
    const QPoint middle = m_column->viewport()->rect().center();
    // The bars clamp to their range, so the layout must be up to date by now or the target would
    // be cut to the old size. Subtracting the middle turns the target into the view's top-left
    // corner.
    bar->setValue(target.y() - middle.y());
    across->setValue(target.x() - middle.x());
}

// Moves by a view less 40 pixels, so that a strip of the previous view stays visible: with a page
// step of 600, one call moves 560. The minimum of 1 keeps a very small view moving in the right
// direction.
void DocumentPage::scrollBy(int pages) {
    QScrollBar* bar = m_column->verticalScrollBar();
    bar->setValue(bar->value() + pages * qMax(1, bar->pageStep() - 40));
}

// Only records the state; the controls follow at the next rebuild, which the callers request
// themselves.
void DocumentPage::setBusy(bool busy) {
    m_busy = busy;
}

// Feeds the large indicator and, when there is one, the bar above the pages. The label names the
// page being made and the value counts those finished: 2 written of 5 gives "Page 3 / 5" and 0.4,
// and 5 of 5 stays at "Page 5 / 5" and 1. An unknown page count sends -1 to both and names the
// download instead.
void DocumentPage::showProgress(int written, int pageCount) {
    if (pageCount <= 0) {
        m_progress->setValue(-1);
        m_progressLabel->setText(QStringLiteral("Téléchargement du document…"));
        m_progress->setAccessibleDescription(m_progressLabel->text());
        if (m_listProgress)
            m_listProgress->setValue(-1);
        return;
    }
    const int current = qMin(written + 1, pageCount);
    const double value = double(written) / pageCount;
    m_progress->setValue(value);
    m_progressLabel->setText(QStringLiteral("Page %1 / %2").arg(current).arg(pageCount));
    // A screen reader hears the value change and reads the page with it.
    m_progress->setAccessibleDescription(m_progressLabel->text());
    if (m_listProgress)
        m_listProgress->setValue(value);
}

// Redraws the whole column from _document, m_busy, m_acting, m_render, m_errorText and the
// recognised text, so whoever changes one of these calls it afterwards. The controls are enabled
// only when neither flag is set. The page list is the one widget carried over from one drawing to
// the next.
void DocumentPage::rebuild() {
    const bool actionsEnabled = !m_busy && !m_acting;
    for (tk::IconButton* button : std::as_const(m_titleButtons))
        button->setEnabled(actionsEnabled);
    m_openButton->setEnabled(actionsEnabled);
    m_shareButton->setEnabled(actionsEnabled);

    // Busy with no page to show yet: the progress view takes the whole body. The pointers into the
    // column are reset as it is emptied, so that showProgress and fitPages do not use widgets that
    // are going away.
    if (m_busy && _document.imagePaths().isEmpty()) {
        m_stack->setCurrentWidget(m_progressView);
        m_listProgress = nullptr;
        m_pageList = nullptr;
        m_pagesCard = nullptr;
        m_column->clear();
        if (!m_render) {
            // Busy with something else than a download (a category change): no download is named.
            m_progress->setValue(-1);
            m_progressLabel->clear();
        } else if (m_render->pageCount() == 0) {
            showProgress(0, 0);
        }
        return;
    }

    // The list is built again; the reader keeps his place in it, and the pages what they decoded and
    // drew when they are the same. The keyboard stays on the control it was on (a category chosen with
    // the keyboard, a text read while the screen is shown), found again by its name.
    const int scrolled = m_column->verticalScrollBar()->value();
    QWidget* focused = QApplication::focusWidget();
    // The column itself is excluded: when the focus is still parked there from an earlier drawing,
    // the name kept then must not be overwritten.
    if (focused && focused != m_column && m_column->isAncestorOf(focused)) {
        m_keptFocus = focused->objectName();
        // Parked on the list itself while its controls go: hiding the focused one would hand the
        // keyboard to whatever follows it.
        m_column->setFocus(Qt::OtherFocusReason);
    }
    // Painting is suspended while the column is empty or half filled, and resumed once every card
    // is in place.
    m_column->setUpdatesEnabled(false);
    DocumentPageList* kept = nullptr;
    // The list is reused only if both the page images and the PDF path are the same; otherwise its
    // pages would be those of another state of the document.
    if (m_pageList && m_pageList->imagePaths() == _document.imagePaths() &&
        m_pageList->pdfPath() == _document.pdfPath()) {
        kept = m_pageList;
        // Taken out of its card first, since clearing the column removes the card with everything
        // in it.
        kept->setParent(nullptr);
    }
    m_column->clear();
    m_listProgress = nullptr;
    m_pageList = nullptr;
    m_pagesCard = nullptr;
    if (m_busy) {
        m_listProgress = m_column->add(new tk::LinearProgress);
        m_listProgress->setObjectName(QStringLiteral("DocumentListProgress"));
        // A category change is busy without a rendering; the bar then has no page count to show.
        if (m_render)
            showProgress(m_render->written(), m_render->pageCount());
    }
    if (m_errorText) {
        auto* card = m_column->add(new tk::Card(tk::Card::Error));
        card->setObjectName(QStringLiteral("DocumentErrorCard"));
        QLabel* text = card->add(tk::text(tk::boundedText(*m_errorText, 2000, 20)));
        text->setObjectName(QStringLiteral("DocumentErrorText"));
    }

    auto* categoryCard = m_column->add(new tk::Card);
    categoryCard->setObjectName(QStringLiteral("CategoryCard"));
    categoryCard->setPadding(4);
    const std::optional<QString>& categoryName = _document.categoryName();
    auto* categoryEntry = categoryCard->add(
        new tk::ListEntry(QStringLiteral("folder"), QStringLiteral("Catégorie"),
                          categoryName && !categoryName->isEmpty() ? categoryName->left(500) : kNoCategory));
    categoryEntry->setObjectName(QStringLiteral("CategoryEntry"));
    categoryEntry->setBoldTitle();
    categoryEntry->setArrow();
    categoryEntry->onClick([this] {
        // Tests the flags at the moment of the click, in addition to the card being disabled
        // below.
        if (!m_busy && !m_acting)
            detached(_changeCategory());
    });
    categoryCard->setEnabled(actionsEnabled);

    auto* pagesCard = m_column->add(new tk::Card);
    pagesCard->setObjectName(QStringLiteral("PagesCard"));
    pagesCard->contentLayout()->setSpacing(12);
    QLabel* count = pagesCard->add(tk::text(
        QString::number(_document.pageCount()) + QStringLiteral(" page(s)"), tk::TextStyle::TitleMedium));
    count->setObjectName(QStringLiteral("PageCount"));
    QFont bold = count->font();
    bold.setBold(true);
    count->setFont(bold);
    // One widget for all the pages: only those near the view are decoded, within a memory budget, so
    // a long document costs the pages on screen, not all of them.
    m_pagesCard = pagesCard;
    m_pageList = nullptr;
    if (!_document.imagePaths().isEmpty()) {
        m_pageList =
            pagesCard->add(kept ? kept : new DocumentPageList(_document.imagePaths(), _document.pdfPath()));
        // Removing a widget from its parent hides it, so a reused list has to be shown again
        // explicitly.
        m_pageList->show();
        kept = nullptr;
        fitPages();
    }

    delete kept; // no pages any more
    // The server's text, or when it is blank the one read on this computer, which the card says.
    const bool local = _document.ocrText().trimmed().isEmpty() && !m_recognisedText.trimmed().isEmpty();
    const QString ocr = local ? m_recognisedText : _document.ocrText();
    if (!ocr.trimmed().isEmpty()) {
        auto* card = m_column->add(
            new tk::ExpandableCard(QStringLiteral("Texte extrait (OCR)"),
                                   local ? QStringLiteral("Texte reconnu sur cet ordinateur") : QString()));
        card->setObjectName(QStringLiteral("OcrCard"));
        // The text is captured by value because the factory belongs to the card and may run after
        // this method has returned.
        card->setContentFactory([ocr](tk::ExpandableCard* self) {
            auto* text = self->add(new tk::SelectableText(ocr));
            text->setObjectName(QStringLiteral("OcrText"));
        });
    }
    m_column->setUpdatesEnabled(true);
    m_stack->setCurrentWidget(m_column);
    m_column->verticalScrollBar()->setValue(scrolled);
    restoreKeptFocus();
}

// Gives the focus back to the control remembered by name in m_keptFocus. The name survives a
// drawing in which the control is missing or disabled: a category change disables the category
// card, and the focus returns in the drawing that enables it again.
void DocumentPage::restoreKeptFocus() {
    if (m_keptFocus.isEmpty())
        return;
    // Only from where it was parked, never away from another control of the screen that the user went
    // to meanwhile; a sheet or a dialog over the screen gives the keyboard back to where it was parked.
    QWidget* now = QApplication::focusWidget();
    if (now && now != m_column && !m_column->isAncestorOf(now)) {
        if (isAncestorOf(now))
            m_keptFocus.clear();
        return;
    }
    // The controls of this drawing, not those of the last one, which are hidden until they are deleted.
    QWidget* again = nullptr;
    for (QWidget* child : m_column->findChildren<QWidget*>(m_keptFocus))
        if (!(child->isHidden() && child->testAttribute(Qt::WA_WState_ExplicitShowHide)))
            again = child;
    if (!again || !again->isEnabled())
        return; // a later drawing, once the control is enabled again
    m_keptFocus.clear();
    again->setFocus(Qt::OtherFocusReason);
}

// The busy state of a download or a rendering, with the progress of its pages shown as they come.
RenderProgress* DocumentPage::_startRendering() {
    setBusy(true);
    m_errorText.reset();
    auto* render = new RenderProgress(this);
    m_render = render;
    connect(render, &RenderProgress::pageWritten, this, &DocumentPage::showProgress);
    rebuild();
    return render;
}

// Clears the pointer before the deferred deletion, so that neither stopRendering nor rebuild
// reaches an object about to go. The redraw is left to the caller.
void DocumentPage::_endRendering(RenderProgress* render) {
    m_render = nullptr;
    render->deleteLater();
    setBusy(false);
}

// Downloads the document, stores it, then shows the stored version. It is also called by _openPdf,
// _sharePdf and _resumeRendering, and returns at once when the page is already busy, so callers
// check the result on the document itself.
QCoro::Task<> DocumentPage::_loadRemoteDocument() {
    if (m_busy)
        co_return;
    const tk::StillShown shown(this);
    // Local copies of the shared pointers keep the client and the store alive through the waits,
    // even if the page is deleted meanwhile.
    const std::shared_ptr<ApiService> api = m_api;
    const std::shared_ptr<DocumentStore> store = m_store;
    RenderProgress* render = _startRendering();

    const QJsonObject serverDocument = ServerDocument::toJson(_document);
    try {
        const std::optional<ScannedDocument> downloaded =
            co_await api->downloadServerDocument(serverDocument, render);
        if (downloaded) {
            const ScannedDocument stored = *downloaded;
            // Saved even when the page is no longer shown, so the downloaded work is kept. If
            // saving throws, _document keeps its former content and the error card says why.
            co_await store->saveDocument(stored);
            if (shown) {
                _document = *downloaded;
                // Why there are fewer pages than the PDF has (not a PDF is raised above).
                if (!render->failure().isEmpty())
                    m_errorText = render->failure();
            }
        } else if (shown) {
            m_errorText = QStringLiteral("Impossible de télécharger le document.");
        }
    } catch (const std::exception& error) {
        if (shown)
            m_errorText = QStringLiteral("Erreur de téléchargement : ") + failureText(error);
    }
    if (!shown)
        co_return;
    _endRendering(render);
    rebuild();
}

// Completes the missing pages from the PDF already on this computer, without the server. No result
// means the PDF could not be read, which leads to a new download; an exception only shows an error
// and does not trigger one.
QCoro::Task<> DocumentPage::_resumeRendering() {
    if (m_busy)
        co_return;
    const tk::StillShown shown(this);
    const std::shared_ptr<DocumentStore> store = m_store;
    RenderProgress* render = _startRendering();
    bool unreadable = false;
    try {
        const std::optional<ScannedDocument> rendered = co_await ApiService::renderPages(_document, render);
        unreadable = !rendered;
        if (rendered) {
            const ScannedDocument stored = *rendered;
            co_await store->saveDocument(stored);
            if (shown) {
                _document = *rendered;
                if (!render->failure().isEmpty())
                    m_errorText = render->failure();
            }
        }
    } catch (const std::exception& error) {
        if (shown)
            m_errorText = QStringLiteral("Erreur de téléchargement : ") + failureText(error);
    }
    if (!shown)
        co_return;
    // Must come before the new download: _loadRemoteDocument gives up while m_busy is set, and
    // this call clears it.
    _endRendering(render);
    if (unreadable) {
        // The PDF on the disk cannot be read: it is downloaded again.
        co_await _loadRemoteDocument();
        co_return;
    }
    rebuild();
}

// Downloads first when the file is missing, then tests again, since the download may have failed
// or been refused because another one is running. An empty message after the call means the file
// was opened.
QCoro::Task<> DocumentPage::_openPdf() {
    const tk::StillShown shown(this);
    if (!pdfExists(_document)) {
        co_await _loadRemoteDocument();
        if (!shown)
            co_return;
    }
    if (!pdfExists(_document)) {
        tk::showSnack(QStringLiteral("PDF indisponible."), 4000);
        co_return;
    }
    const QString path = _document.pdfPath();
    const QString type = QStringLiteral("application/pdf");
    QString message;
    try {
        const FileOpenResult result = co_await Platform::instance().openFile(path, type);
        if (!result.opened)
            message = QStringLiteral("Impossible d’ouvrir le PDF : ") + result.message;
    } catch (const std::exception& error) {
        message = QStringLiteral("Impossible d’ouvrir le PDF : ") + failureText(error);
    }
    if (shown && !message.isEmpty())
        tk::showSnack(message);
}

QCoro::Task<> DocumentPage::_sharePdf() {
    const tk::StillShown shown(this);
    if (!pdfExists(_document)) {
        co_await _loadRemoteDocument();
        if (!shown)
            co_return;
        if (!pdfExists(_document)) {
            tk::showSnack(QStringLiteral("Fichier PDF indisponible."), 4000);
            co_return;
        }
    }
    // Both values are taken from the document before the wait, so the call does not depend on the
    // page staying alive.
    const QStringList files = onePath(_document.pdfPath());
    const QString text = _document.name();
    try {
        co_await Platform::instance().shareFiles(files, text);
    } catch (const std::exception& error) {
        if (shown)
            tk::showSnack(failureText(error));
    }
}

// Asks for a name, saves it in the local store, then sends it to the server and closes the page.
// The local save decides: if it fails, the page stays open with the old name. A failure on the
// server's side is only logged.
QCoro::Task<> DocumentPage::_rename() {
    if (m_busy || m_acting)
        co_return;
    const tk::StillShown shown(this);
    const std::shared_ptr<ApiService> api = m_api;
    const std::shared_ptr<DocumentStore> store = m_store;
    tk::Dialog* dialog = renameDialog(_document.name());
    const QVariant result = co_await dialog->open(this);
    if (!shown)
        co_return;
    const QString name = result.toString();
    // A dismissed dialog or an empty name leaves the document unchanged.
    if (!result.isValid() || name.isEmpty())
        co_return;
    m_acting = true;
    rebuild();
    const ScannedDocument renamed = _document.withName(name);
    try {
        co_await store->saveDocument(renamed);
    } catch (const std::exception& error) {
        // The local copy could not take the new name: nothing is sent, the screen says why.
        if (shown) {
            m_acting = false;
            rebuild();
            tk::showSnack(QStringLiteral("Impossible de renommer le document : ") + failureText(error));
        }
        co_return;
    }
    try {
        const bool sent = co_await api->saveDocument(renamed);
        Q_UNUSED(sent); // the server catches up at the next synchronisation
    } catch (const std::exception& error) {
        qCDebug(lcDocument) << "sending the new name failed:" << error.what();
    }
    if (shown && isMounted())
        pop();
}

// Loads the categories, asks for one and moves the document, with m_busy held from the first
// request to the last so that no other action starts, even while the sheet is open. The server is
// asked first and the local copy is saved only once it accepts.
QCoro::Task<> DocumentPage::_changeCategory() {
    if (m_busy || m_acting)
        co_return;
    const tk::StillShown shown(this);
    const std::shared_ptr<ApiService> api = m_api;
    const std::shared_ptr<DocumentStore> store = m_store;
    setBusy(true);
    rebuild();
    try {
        const std::optional<QList<ScanCategory>> categories = co_await api->getCategories();
        if (!shown)
            co_return;
        if (!categories || categories->isEmpty()) {
            tk::showSnack(QStringLiteral("Aucune catégorie disponible."), 4000);
            setBusy(false);
            rebuild();
            co_return;
        }
        tk::BottomSheet* sheet = categorySheet(*categories, _document.categoryId());
        const QVariant result = co_await sheet->open(this);
        if (!shown)
            co_return;
        const CategoryChoice choice = choiceOf(result, *categories);
        std::optional<QString> chosenId;
        std::optional<QString> chosenName;
        if (choice.category) {
            chosenId = choice.category->id();
            chosenName = choice.category->name();
        }
        // Choosing the current category again sends nothing. Two empty ids are equal as well, so
        // "Sans catégorie" on a document without a category ends here.
        if (!choice.chosen || chosenId == _document.categoryId()) {
            setBusy(false);
            rebuild();
            co_return;
        }
        const QString documentId = _document.id();
        const bool moved = co_await api->updateDocumentCategory(chosenId, documentId);
        // Thrown so that a refusal takes the same path as a network error: one message, then the
        // busy state is cleared below.
        if (!moved)
            throw std::runtime_error("Exception: Le serveur n’a pas accepté le changement.");
        const ScannedDocument updated = _document.withCategory(chosenId, chosenName);
        co_await store->saveDocument(updated);
        if (shown) {
            _document = updated;
            rebuild();
            tk::showSnack(movedText(chosenName));
        }
    } catch (const std::exception& error) {
        if (shown)
            tk::showSnack(QStringLiteral("Impossible de changer la catégorie : ") + failureText(error));
    }
    if (!shown)
        co_return;
    setBusy(false);
    rebuild();
}

// Deletes the local copy first, then asks the server to do the same. A local failure stops there
// and leaves the page usable; after a local success the page closes whatever the server answers.
QCoro::Task<> DocumentPage::_delete() {
    if (m_busy || m_acting)
        co_return;
    const tk::StillShown shown(this);
    const std::shared_ptr<ApiService> api = m_api;
    const std::shared_ptr<DocumentStore> store = m_store;
    const QString title = QStringLiteral("Supprimer le document ?");
    const QString text = QStringLiteral("Le PDF et les images seront supprimés de cet appareil.");
    const QString cancel = QStringLiteral("Annuler");
    const QString confirm = QStringLiteral("Supprimer");
    const bool confirmed = co_await tk::Dialog::confirm(this, title, text, cancel, confirm);
    // The flags are tested again because another action may have started while the question was
    // open.
    if (!shown || !confirmed || m_busy || m_acting)
        co_return;
    m_acting = true;
    rebuild();
    const ScannedDocument document = _document;
    try {
        co_await store->deleteDocument(document);
    } catch (const std::exception& error) {
        if (shown) {
            m_acting = false;
            rebuild();
            tk::showSnack(QStringLiteral("Impossible de supprimer le document : ") + failureText(error));
        }
        co_return;
    }
    try {
        const QString documentId = document.id();
        co_await api->deleteDocument(documentId);
    } catch (const std::exception& error) {
        // The server keeps it: it comes back as a document of the server at the next load.
        qCDebug(lcDocument) << "deleting on the server failed:" << error.what();
    }
    if (shown && isMounted())
        pop();
}
