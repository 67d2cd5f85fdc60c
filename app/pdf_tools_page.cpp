/*
 * Builds the PDF tools screen from two grids of cards and runs one tool at a time on files that
 * were picked or dropped on a card. A tap or a drop leads to _run, which sets the busy state,
 * awaits the coroutine that _tool chooses and reports a cancellation or failure. The tools get
 * their input first, ask for what they need in dialogs, await the service and then open or share
 * the result. They can outlive the screen, so they work on a copy of m_service and test StillShown
 * before they use the busy layer or show a message.
 */
#include "pdf_tools_page.h"

#include "pdf/pdf_output_names.h"
#include "pdf_busy_layer.h"
#include "pdf_tool_card.h"
#include "services/platform.h"

#include <toolkit/card.h>
#include <toolkit/dialog.h>
#include <toolkit/drop_down.h>
#include <toolkit/icon_button.h>
#include <toolkit/icon_label.h>
#include <toolkit/responsive_grid.h>
#include <toolkit/scroll_column.h>
#include <toolkit/signature_pad.h>
#include <toolkit/snack_area.h>
#include <toolkit/still_shown.h>
#include <toolkit/text.h>
#include <toolkit/text_field.h>

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include <memory>
#include <stdexcept>

namespace {

// Put before the error's own text by _run, for example "Impossible de traiter le PDF : erreur
// inconnue."
const QString kFailurePrefix = QStringLiteral("Impossible de traiter le PDF : ");

// The screen's content under the title bar, with the busy layer kept over all of it.
class PdfToolsBody : public QWidget {
public:
    using QWidget::QWidget;
    // The layer is in no layout, which is why resizeEvent sizes it by hand. It is null until the
    // page's constructor sets it, and a resize before then skips it.
    QWidget* layer = nullptr;

protected:
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        if (layer)
            layer->setGeometry(rect());
    }
};

// Shows the job part of the busy layer for the duration of one service call.
class JobShown {
public:
    // Accepts null, for a job that goes on without its screen. The destructor also runs when the
    // awaited job throws, so a failure or a cancellation takes the bar away as well.
    explicit JobShown(PdfBusyLayer* layer) : m_layer(layer) {
        if (m_layer)
            m_layer->setJobRunning(true);
    }
    ~JobShown() {
        if (m_layer)
            m_layer->setJobRunning(false);
    }
    JobShown(const JobShown&) = delete;
    JobShown& operator=(const JobShown&) = delete;

private:
    // A QPointer, because the page and its layer may be deleted while the job is still awaited;
    // the destructor then finds null and does nothing.
    QPointer<PdfBusyLayer> m_layer;
};

// Merging is the one tool that takes several files; _runDropped uses this to refuse a drop of two
// or more on the others.
bool singleFileTool(PdfToolsPage::Tool tool) {
    return tool != PdfToolsPage::Tool::Merge;
}

// The message after a tool's job: its "%1", when it has one, is the output's file name.
QString doneMessage(const QString& message, const QString& output) {
    // arg() on a text without a placeholder would log a warning, so such a message is returned as
    // it is. "PDF protégé : %1" with an output of "/x/a_protege.pdf" gives "PDF protégé :
    // a_protege.pdf".
    if (!message.contains(QLatin1String("%1")))
        return message;
    return message.arg(QFileInfo(output).fileName());
}

PdfToolsPage::PickedFile picked(const QString& path) {
    return {path, QFileInfo(path).fileName()};
}

// A grid with the cards' margins around it (the grid itself lays out edge to edge).
tk::ResponsiveGrid* inMargins(tk::ScrollColumn* column, tk::ResponsiveGrid* grid) {
    // The box belongs to the column and its layout makes it the grid's parent. The grid is
    // returned, not the box, since callers go on to fill it with cards.
    auto* box = column->add(new QWidget);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(16, 4, 16, 4);
    layout->addWidget(grid);
    return grid;
}

QLabel* boldLine(const QString& text) {
    QLabel* label = tk::text(text, tk::TextStyle::BodyMedium);
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    return label;
}

} // namespace

// Builds the column first and the busy layer last, as a child of the body outside its layout, so
// that it can cover the content without taking room in it.
PdfToolsPage::PdfToolsPage(QWidget* parent) : tk::Page(QStringLiteral("Outils PDF"), parent) {
    setObjectName(QStringLiteral("PdfToolsPage"));
    auto* body = setBody(new PdfToolsBody);
    auto* bodyLayout = new QVBoxLayout(body);
    bodyLayout->setContentsMargins(0, 0, 0, 0);
    m_column = new tk::ScrollColumn;
    m_column->setContentMargins(0, 0, 0, 24);
    bodyLayout->addWidget(m_column);

    m_column->add(tk::heading(QStringLiteral("Convertir")));
    m_convertGrid = inMargins(m_column, new tk::ResponsiveGrid);
    m_convertGrid->setObjectName(QStringLiteral("PdfConvertGrid"));
    m_convertGrid->add(_toolCard(QStringLiteral("text_snippet"), QStringLiteral("PDF vers texte"),
                                 QStringLiteral("Extraire le texte"), Tool::Text));
    m_convertGrid->add(_toolCard(QStringLiteral("description"), QStringLiteral("PDF vers Word"),
                                 QStringLiteral("Document Word compatible"), Tool::Word));

    m_column->add(tk::heading(QStringLiteral("Outils PDF")));
    m_toolsGrid = inMargins(m_column, new tk::ResponsiveGrid);
    m_toolsGrid->setObjectName(QStringLiteral("PdfToolsGrid"));
    m_toolsGrid->add(_toolCard(QStringLiteral("merge_type"), QStringLiteral("Fusionner les PDF"),
                               QStringLiteral("Plusieurs PDF en un"), Tool::Merge));
    m_toolsGrid->add(_toolCard(QStringLiteral("call_split"), QStringLiteral("Diviser le PDF"),
                               QStringLiteral("Une page par PDF"), Tool::Split));
    m_toolsGrid->add(_toolCard(QStringLiteral("lock"), QStringLiteral("Verrouiller le PDF"),
                               QStringLiteral("Ajouter un mot de passe"), Tool::Protect));
    m_toolsGrid->add(_toolCard(QStringLiteral("lock_open"), QStringLiteral("Déverrouiller le PDF"),
                               QStringLiteral("Retirer un mot de passe"), Tool::RemovePassword));
    m_toolsGrid->add(_toolCard(QStringLiteral("draw"), QStringLiteral("Signer"),
                               QStringLiteral("Signature manuscrite"), Tool::Signature));
    m_toolsGrid->add(_toolCard(QStringLiteral("branding_watermark"), QStringLiteral("Filigrane"),
                               QStringLiteral("Ajouter un texte"), Tool::Watermark));
    m_toolsGrid->add(_toolCard(QStringLiteral("find_in_page"), QStringLiteral("Rendre le PDF consultable"),
                               QStringLiteral("Texte invisible sur les pages scannées"), Tool::Searchable));

    auto* info = m_column->add(new tk::Card(tk::Card::Info));
    info->setObjectName(QStringLiteral("PdfToolsInfo"));
    auto* infoRow = new QHBoxLayout;
    infoRow->setSpacing(12);
    auto* infoIcon = new tk::IconLabel(QStringLiteral("info"), 22);
    infoRow->addWidget(infoIcon, 0, Qt::AlignTop);
    infoRow->addWidget(tk::text(QStringLiteral("Les fichiers sont traités localement sur l’appareil. Pour "
                                               "retirer un mot de passe, vous devez connaître le mot de "
                                               "passe du PDF.")),
                       1);
    info->contentLayout()->addLayout(infoRow);
    m_column->columnLayout()->addStretch(1);

    m_busyLayer = new PdfBusyLayer(body);
    m_busyLayer->hide();
    static_cast<PdfToolsBody*>(body)->layer = m_busyLayer;
    connect(m_busyLayer, &PdfBusyLayer::cancelRequested, this, &PdfToolsPage::cancelJob);
    // The handler holds a QPointer to the layer and not the page, so progress that comes in after
    // the layer is deleted is dropped.
    QPointer<PdfBusyLayer> layer = m_busyLayer;
    m_service.setProgressHandler([layer](const PdfJobProgress& progress) {
        if (layer)
            layer->setProgress(progress.done, progress.total, progress.writing, progress.recognising);
    });
    // Gives the grids their columns now that both exist; later changes come through resizeEvent.
    applyWidth();
}

PdfToolsPage::~PdfToolsPage() {
    // The filter reads m_busyLayer, which is deleted with the page's children, so it has to leave
    // the application before that.
    qApp->removeEventFilter(this);
    // A tool that goes on after the screen has gone tells nothing more to it.
    m_service.setProgressHandler({});
}

// Makes a card and ties its tap and its drop to `tool`. Both are refused while _busy, since the
// tools share one service, one busy layer and m_dropped.
PdfToolCard* PdfToolsPage::_toolCard(const QString& icon, const QString& title, const QString& subtitle,
                                     Tool tool) {
    auto* card = new PdfToolCard(icon, title, subtitle);
    card->setObjectName(QStringLiteral("PdfTool_%1").arg(int(tool)));
    // card() finds a card again by this property, so it must hold the same integer as the enum
    // value.
    card->setProperty("tool", int(tool));
    // The task returned by _run is not kept: a QCoro task starts at once and runs on to its end
    // without its handle. Errors are therefore caught inside _run, as nobody awaits it here.
    card->onClick([this, tool] {
        if (!_busy)
            _run(tool);
    });
    card->setDropAllowed([this] { return !_busy; });
    connect(card, &PdfToolCard::filesDropped, this,
            [this, tool](const QStringList& paths) { _runDropped(tool, paths); });
    m_cards.append(card);
    return card;
}

// Returns null when no card was made for the tool.
PdfToolCard* PdfToolsPage::card(Tool tool) const {
    for (PdfToolCard* card : m_cards) {
        if (card->property("tool").toInt() == int(tool))
            return card;
    }
    return nullptr;
}

// Picks the layout for both grids from the page's width: 3 columns with a ratio of 2.15 from
// wideWidth upwards, otherwise 2 columns with 1.55. Grids that already have these values are left
// alone, so a resize that does not cross the limit costs no new layout.
void PdfToolsPage::applyWidth() {
    // The window's width decides, not the grid's own (that is what "900 pixels wide" means to a user).
    const bool wide = width() >= wideWidth;
    const int columns = wide ? 3 : 2;
    const double ratio = wide ? 2.15 : 1.55;
    bool changed = false;
    for (tk::ResponsiveGrid* grid : {m_convertGrid, m_toolsGrid}) {
        if (grid->columnsForWidth(grid->width()) != columns || grid->aspectForWidth(grid->width()) != ratio) {
            // The same columns and ratio are given for both of the grid's cases, so its own width
            // makes no difference to the result.
            grid->setColumns(columns, ratio, columns, ratio);
            changed = true;
        }
    }
    // The column fits its content to the new heights of the grids.
    if (changed) {
        // The column's size has not changed, so Qt would send it no resize by itself. This one
        // carries the same size twice and is delivered at once by sendEvent, before applyWidth
        // returns.
        QResizeEvent resize(m_column->size(), m_column->size());
        QCoreApplication::sendEvent(m_column, &resize);
    }
}

void PdfToolsPage::resizeEvent(QResizeEvent* event) {
    tk::Page::resizeEvent(event);
    applyWidth();
}

// Covers the whole busy time, including the parts without a running job, such as an open file
// picker. The key is accepted here so that it does not go on to the base class, whereas
// eventFilter acts only during a job.
void PdfToolsPage::keyPressEvent(QKeyEvent* event) {
    if (_busy && event->key() == Qt::Key_Escape) {
        cancelJob();
        event->accept();
        return;
    }
    tk::Page::keyPressEvent(event);
}

// Sits on the application from setBusy(true) to setBusy(false) and so sees the events of all its
// objects. Returning true stops the event before its receiver gets it.
bool PdfToolsPage::eventFilter(QObject* watched, QEvent* event) {
    // While a job runs, Esc cancels it (before the window's Esc, which would go back).
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape &&
        m_busyLayer->isJobRunning()) {
        // The filter also sees keys sent to other top-level windows; Esc there must keep its own
        // meaning, so the key counts only inside this page's window.
        auto* widget = qobject_cast<QWidget*>(watched);
        if (widget && widget->window() == window()) {
            cancelJob();
            return true;
        }
    }
    return tk::Page::eventFilter(watched, event);
}

// Switches the whole screen between idle and running. Every path through _run that still has its
// screen must end with setBusy(false), or the cards stay blocked and the filter stays installed.
void PdfToolsPage::setBusy(bool busy) {
    _busy = busy;
    if (busy)
        qApp->installEventFilter(this);
    else
        qApp->removeEventFilter(this);
    // The layer stops the mouse but not the Tab key, so the cards leave the focus chain while it
    // is up.
    for (PdfToolCard* card : m_cards)
        card->setFocusPolicy(busy ? Qt::NoFocus : Qt::StrongFocus);
    if (busy) {
        // The layer starts with the busy indicator alone; the bar belongs to the service calls and
        // is switched on by JobShown.
        m_busyLayer->setJobRunning(false);
        m_busyLayer->setGeometry(m_busyLayer->parentWidget()->rect());
        m_busyLayer->show();
        m_busyLayer->raise();
        // Changing a card's focus policy does not take the focus from it, so the layer claims it
        // and receives the keys from here on.
        m_busyLayer->setFocus();
    } else {
        m_busyLayer->hide();
    }
}

// Asks the service to stop and returns without waiting. The busy state stays until the awaited job
// ends; a PdfCancelledError from it is turned into a message by _run.
void PdfToolsPage::cancelJob() {
    m_service.cancel();
}

// ---------------------------------------------------------------------------------------------------
// Names and folders

QString PdfToolsPage::_baseName(const QString& name) {
    return name.endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive) ? name.chopped(4) : name;
}

// Milliseconds since the epoch, used in the names of merged files and split folders so that
// successive runs get separate ones.
QString PdfToolsPage::_timeStamp() {
    return QString::number(QDateTime::currentMSecsSinceEpoch());
}

QString PdfToolsPage::outputFolderPath() {
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) +
           QStringLiteral("/Plivora/OutilsPDF");
}

// mkpath also succeeds when the folder exists already. A failure is thrown, so it leaves the
// tool's coroutine and is shown by _run like any other error.
QString PdfToolsPage::_outputDirectory() {
    const QString folder = outputFolderPath();
    if (!QDir().mkpath(folder))
        throw PdfError(QStringLiteral("Impossible de créer le dossier %1.").arg(folder));
    return folder;
}

// ---------------------------------------------------------------------------------------------------
// Runs

QCoro::Task<> PdfToolsPage::_run(Tool tool) {
    if (_busy)
        co_return;
    setBusy(true);
    // Must exist before the first wait, because afterwards it is the only way to learn whether the
    // page is still there.
    const tk::StillShown shown(this);
    QString failure;
    bool cancelled = false;
    QStringList keptPages;
    try {
        QCoro::Task<> work = _tool(tool);
        co_await work;
    } catch (const PdfCancelledError& error) {
        // Cancelling is no failure, so it is caught ahead of the general handlers. The error
        // carries the files that were finished before the stop, which stay on disk and are
        // reported below.
        cancelled = true;
        keptPages = error.writtenFiles();
    } catch (const std::exception& error) {
        failure = QString::fromUtf8(error.what());
    } catch (...) {
        failure = QStringLiteral("erreur inconnue.");
    }
    // Everything below uses members, so nothing of it may run once the page has gone.
    if (!shown)
        co_return;
    // A tool that failed or stopped before picking leaves the dropped files unused; without this
    // the next tap would work on them instead of opening the picker.
    m_dropped.reset();
    // With three pages written before the stop this shows "Division annulée : 3 PDF créé(s)." and
    // a button for the folder of the first one.
    if (cancelled && !keptPages.isEmpty())
        _done(QStringLiteral("Division annulée : %1 PDF créé(s).").arg(keptPages.size()), keptPages.first());
    else if (cancelled)
        tk::showSnack(QStringLiteral("Traitement annulé."));
    else if (!failure.isEmpty())
        tk::showSnack(kFailurePrefix + failure);
    setBusy(false);
}

// Checks a drop and then starts the same run as a tap. `paths` is taken by value because the
// coroutine waits, and the signal's argument would not last that long.
QCoro::Task<> PdfToolsPage::_runDropped(Tool tool, QStringList paths) {
    if (_busy || paths.isEmpty())
        co_return;
    for (const QString& path : paths) {
        // One wrong file refuses the whole drop: "a.pdf" with "b.txt" starts nothing. The
        // extension and the existence as a regular file are checked, not the content.
        if (!path.endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive) || !QFileInfo(path).isFile()) {
            tk::showSnack(QStringLiteral("Seuls les fichiers PDF peuvent être déposés ici."));
            co_return;
        }
    }
    if (singleFileTool(tool) && paths.size() > 1) {
        tk::showSnack(QStringLiteral("Cet outil traite un seul PDF à la fois."));
        co_return;
    }
    QList<PickedFile> files;
    for (const QString& path : paths)
        files.append(picked(path));
    // Has to be set before _run, whose tool takes the files in _pickPdf or _pickPdfs instead of
    // opening the picker.
    m_dropped = files;
    QCoro::Task<> run = _run(tool);
    co_await run;
}

QCoro::Task<> PdfToolsPage::_tool(Tool tool) {
    // This lambda is an ordinary function that returns a task, not a coroutine, so its captures by
    // reference are used up before the first wait. The tools that differ just in question, name
    // and service call share _singleFile.
    QCoro::Task<> work = [&]() {
        switch (tool) {
        case Tool::Text:
        case Tool::Word:
        case Tool::Protect:
        case Tool::RemovePassword:
        case Tool::Watermark:
        case Tool::Searchable:
            return _singleFile(_singleFileTool(tool));
        case Tool::Merge:
            return _merge();
        case Tool::Split:
            return _split();
        case Tool::Signature:
            break;
        }
        return _signature();
    }();
    co_await work;
}

// Describes a tool as data for _singleFile: an optional question, the output's name, the service
// call and the final message. A new tool of this shape needs a case here, one in _tool and a card.
PdfToolsPage::SingleFileTool PdfToolsPage::_singleFileTool(Tool tool) {
    SingleFileTool single;
    switch (tool) {
    case Tool::Text:
    case Tool::Word: {
        const bool word = tool == Tool::Word;
        single.outputSuffix = word ? QStringLiteral(".docx") : QStringLiteral(".txt");
        // The job gets the service as an argument and does not capture the page, so it can start
        // after the screen has gone. The reference points to the copy in _singleFile's frame,
        // which stays there until the job ends.
        single.job = [word](const PdfToolsService& service, QString input, QString output, QString) {
            return word ? service.saveWordCompatible(std::move(input), std::move(output))
                        : service.saveText(std::move(input), std::move(output));
        };
        single.message = word ? QStringLiteral("Fichier Word créé dans le dossier OutilsPDF.")
                              : QStringLiteral("Texte extrait avec succès.");
        // Text and Word files are opened without being offered for sharing first; see the end of
        // _singleFile.
        single.share = false;
        break;
    }
    case Tool::Protect:
        // The question captures the page, as its dialog opens over it, so _singleFile must check
        // that the screen is there before calling it. `true` asks for the new password twice.
        single.ask = [this] { return _askPassword(QStringLiteral("Protéger le PDF"), true); };
        single.outputSuffix = QStringLiteral("_protege.pdf");
        single.job = [](const PdfToolsService& service, QString input, QString output, QString password) {
            return service.protectPdf(std::move(input), std::move(output), std::move(password));
        };
        single.message = QStringLiteral("PDF protégé : %1");
        break;
    case Tool::RemovePassword:
        // The password exists already and the service will test it against the file, so it is
        // asked once.
        single.ask = [this] { return _askPassword(QStringLiteral("Mot de passe du PDF"), false); };
        single.outputSuffix = QStringLiteral("_sans_mot_de_passe.pdf");
        single.job = [](const PdfToolsService& service, QString input, QString output, QString password) {
            return service.removePassword(std::move(input), std::move(output), std::move(password));
        };
        single.message = QStringLiteral("PDF sans mot de passe : %1");
        break;
    case Tool::Watermark:
        single.ask = [this] { return _askWatermark(); };
        single.outputSuffix = QStringLiteral("_filigrane.pdf");
        single.job = [](const PdfToolsService& service, QString input, QString output, QString text) {
            return service.addWatermark(std::move(input), std::move(output), std::move(text));
        };
        single.message = QStringLiteral("Filigrane ajouté : %1");
        break;
    case Tool::Searchable:
        // Here a function derives the complete file name from the input's name, in place of a
        // suffix.
        single.outputName = [](const QString& inputName) {
            return PdfOutputNames::searchableFileName(inputName);
        };
        single.job = [](const PdfToolsService& service, QString input, QString output, QString) {
            return service.makeSearchable(std::move(input), std::move(output));
        };
        single.message = QStringLiteral("PDF consultable : %1");
        break;
    // These have coroutines of their own and do not come through here; the cases keep the switch
    // complete.
    case Tool::Merge:
    case Tool::Split:
    case Tool::Signature:
        break;
    }
    return single;
}

// Gives the dropped file if there is one, otherwise what the user picks; nothing when the picker
// comes back empty.
QCoro::Task<std::optional<PdfToolsPage::PickedFile>> PdfToolsPage::_pickPdf() {
    if (m_dropped) {
        // Copied out and cleared before returning, so a drop serves one pick and cannot leak into
        // a later run.
        const QList<PickedFile> dropped = *m_dropped;
        m_dropped.reset();
        co_return dropped.isEmpty() ? std::nullopt : std::optional<PickedFile>(dropped.first());
    }
    QCoro::Task<QStringList> pick =
        Platform::instance().pickFiles(QStringLiteral("Choisir un PDF"), QStringLiteral("pdf"), false);
    const QStringList paths = co_await pick;
    if (paths.isEmpty())
        co_return std::nullopt;
    co_return picked(paths.first());
}

// The same as _pickPdf for several files. An empty list means that nothing was picked.
QCoro::Task<QList<PdfToolsPage::PickedFile>> PdfToolsPage::_pickPdfs() {
    if (m_dropped) {
        const QList<PickedFile> dropped = *m_dropped;
        m_dropped.reset();
        co_return dropped;
    }
    QCoro::Task<QStringList> pick =
        Platform::instance().pickFiles(QStringLiteral("Choisir des PDF"), QStringLiteral("pdf"), true);
    const QStringList paths = co_await pick;
    QList<PickedFile> files;
    for (const QString& path : paths)
        files.append(picked(path));
    co_return files;
}

QCoro::Task<> PdfToolsPage::_open(QString file) {
    QCoro::Task<bool> open = Platform::instance().openUrl(QUrl::fromLocalFile(file));
    const bool opened = co_await open;
    // A refusal becomes an exception, so it reaches the user through _run. toStdString gives
    // UTF-8, which is what _run expects when it reads what().
    if (!opened)
        throw std::runtime_error(QStringLiteral("aucune application n’a pu ouvrir %1.")
                                     .arg(QFileInfo(file).fileName())
                                     .toStdString());
}

// Waits for the sharing to finish before opening the file, so the two do not compete for the
// screen.
QCoro::Task<> PdfToolsPage::_openAndShare(QString file) {
    QCoro::Task<> share = Platform::instance().shareFiles({file}, QString());
    co_await share;
    QCoro::Task<> open = _open(file);
    co_await open;
}

void PdfToolsPage::_done(const QString& message, const QString& output) {
    const QString folder = QFileInfo(output).absolutePath();
    // The button may be pressed long after the run, even with the page gone, so the action holds
    // its own copy of the folder and nothing of the page.
    tk::SnackArea::showWithAction(message, QStringLiteral("Ouvrir le dossier"),
                                  [folder] { Platform::instance().openUrl(QUrl::fromLocalFile(folder)); });
}

// ---------------------------------------------------------------------------------------------------
// Tools

QCoro::Task<> PdfToolsPage::_merge() {
    const tk::StillShown shown(this);
    // A copy in the coroutine's frame: m_service dies with the page, while the merge may still be
    // running.
    const PdfToolsService service = m_service;
    QCoro::Task<QList<PickedFile>> pick = _pickPdfs();
    const QList<PickedFile> files = co_await pick;
    // One file gets a hint, as there is nothing to merge; none at all means the user backed out,
    // and that passes without a message.
    if (files.size() == 1) {
        if (shown)
            tk::showSnack(QStringLiteral("Sélectionnez au moins 2 PDF."));
        co_return;
    }
    if (files.isEmpty())
        co_return;
    const QString output = _outputDirectory() + QStringLiteral("/PDF_fusionne_") + _timeStamp() + ".pdf";
    QStringList paths;
    for (const PickedFile& file : files)
        paths.append(file.path);
    QString result;
    {
        // The braces end the job display as soon as the service is done, so no bar shows during
        // the sharing and opening below. The layer is read only while the screen is there;
        // otherwise the job runs unseen.
        const JobShown job(shown ? m_busyLayer : nullptr);
        QCoro::Task<QString> merge = service.mergePdfs(paths, output);
        result = co_await merge;
    }
    QCoro::Task<> share = _openAndShare(result);
    co_await share;
    if (shown)
        _done(QStringLiteral("PDF fusionné : %1").arg(QFileInfo(result).fileName()), result);
}

QCoro::Task<> PdfToolsPage::_split() {
    const tk::StillShown shown(this);
    const PdfToolsService service = m_service;
    QCoro::Task<std::optional<PickedFile>> pick = _pickPdf();
    const std::optional<PickedFile> file = co_await pick;
    if (!file)
        co_return;
    // Each split gets a folder of its own, so the pages of two runs do not mix.
    const QString folder = _outputDirectory() + QStringLiteral("/Division_") + _timeStamp();
    QStringList pages;
    {
        const JobShown job(shown ? m_busyLayer : nullptr);
        QCoro::Task<QStringList> split = service.splitPdf(file->path, folder);
        pages = co_await split;
    }
    // The code below needs a first page, both for the folder button and as the file to open.
    if (pages.isEmpty())
        co_return;
    // The message comes before the opening here, so it is already there if no application can open
    // the page.
    if (shown)
        _done(QStringLiteral("%1 PDF créé(s).").arg(pages.size()), pages.first());
    QCoro::Task<> open = _open(pages.first());
    co_await open;
}

// Runs a tool described by _singleFileTool: pick, question if any, service call, then message and
// opening. `tool` is taken by value because its functions are needed after several waits.
QCoro::Task<> PdfToolsPage::_singleFile(SingleFileTool tool) {
    const tk::StillShown shown(this);
    const PdfToolsService service = m_service;
    QCoro::Task<std::optional<PickedFile>> pick = _pickPdf();
    const std::optional<PickedFile> file = co_await pick;
    if (!file)
        co_return;
    QString answer;
    if (tool.ask) {
        // The question is a dialog over the screen: none once the screen has gone.
        if (!shown)
            co_return;
        QCoro::Task<std::optional<QString>> ask = tool.ask();
        const std::optional<QString> given = co_await ask;
        // A closed dialog and an empty answer both end the run without a message; this also covers
        // a watermark made of spaces, which arrives trimmed to nothing.
        if (!given || given->isEmpty() || !shown)
            co_return;
        answer = *given;
    }
    // outputName wins over the suffix when it is set. With suffixes, "scan.pdf" becomes
    // "scan_protege.pdf" for Tool::Protect and "scan.txt" for Tool::Text.
    const QString output =
        _outputDirectory() + "/" +
        (tool.outputName ? tool.outputName(file->name) : _baseName(file->name) + tool.outputSuffix);
    QString result;
    {
        const JobShown job(shown ? m_busyLayer : nullptr);
        QCoro::Task<QString> run = tool.job(service, file->path, output, answer);
        result = co_await run;
    }
    const QString message = doneMessage(tool.message, result);
    // Shared results are announced after the sharing and opening have finished, the others before
    // they are opened.
    if (tool.share) {
        QCoro::Task<> share = _openAndShare(result);
        co_await share;
        if (shown)
            _done(message, result);
    } else {
        if (shown)
            _done(message, result);
        QCoro::Task<> open = _open(result);
        co_await open;
    }
}

// Unlike the other tools this one talks to the user twice, so it stops after any step that finds
// the screen gone, up to the signing itself. The order is file, drawing, page count, placements,
// signing.
QCoro::Task<> PdfToolsPage::_signature() {
    const tk::StillShown shown(this);
    const PdfToolsService service = m_service;
    QCoro::Task<std::optional<PickedFile>> pick = _pickPdf();
    const std::optional<PickedFile> file = co_await pick;
    if (!file || !shown)
        co_return;
    QCoro::Task<QByteArray> draw = _askSignature();
    const QByteArray png = co_await draw;
    if (png.isEmpty() || !shown)
        co_return;
    int pages = 0;
    {
        // m_busyLayer can be passed directly: the screen was checked just above and nothing has
        // waited since.
        const JobShown job(m_busyLayer);
        QCoro::Task<int> count = service.getPageCount(file->path);
        pages = co_await count;
    }
    // Without a page the list of pages in the next dialog would be empty.
    if (pages <= 0 || !shown)
        co_return;
    // The dialog's callbacks write into this list through a plain pointer, so it must live in this
    // frame for as long as the dialog is awaited.
    auto placements = std::make_shared<QList<PdfSignaturePlacement>>();
    QCoro::Task<bool> place = _askPlacements(pages, placements.get());
    const bool create = co_await place;
    if (!create || placements->isEmpty() || !shown)
        co_return;
    const QString output = _outputDirectory() + "/" + _baseName(file->name) + QStringLiteral("_signe.pdf");
    QString result;
    {
        const JobShown job(m_busyLayer);
        QCoro::Task<QString> sign = service.addVisualSignatures(file->path, output, *placements, png);
        result = co_await sign;
    }
    QCoro::Task<> share = _openAndShare(result);
    co_await share;
    if (shown)
        _done(QStringLiteral("PDF signé : %1").arg(QFileInfo(result).fileName()), result);
}

// ---------------------------------------------------------------------------------------------------
// Dialogs

QCoro::Task<std::optional<QString>> PdfToolsPage::_askPassword(QString title, bool confirm) {
    auto* dialog = new tk::Dialog(title);
    dialog->setObjectName(QStringLiteral("PdfPasswordDialog"));
    dialog->setBarrierDismissible(false);
    auto* password = dialog->add(new tk::TextField(QStringLiteral("Mot de passe")));
    password->setObjectName(QStringLiteral("PdfPassword"));
    password->setObscured(true, true);
    // Stays null without `confirm`, and "Valider" then skips the comparison.
    tk::TextField* again = nullptr;
    if (confirm) {
        again = dialog->add(new tk::TextField(QStringLiteral("Confirmer le mot de passe")));
        again->setObjectName(QStringLiteral("PdfPasswordConfirm"));
        again->setObscured(true, true);
    }
    dialog->setInitialFocus(password->edit());
    dialog->addAction(QStringLiteral("Annuler"), [dialog] {
        if (QWidget* focused = dialog->focusWidget())
            focused->clearFocus();
        dialog->close();
    });
    dialog->addAction(QStringLiteral("Valider"), [dialog, password, again] {
        const QString text = password->text();
        // Returning without close() keeps the dialog open with what was typed; the same goes for
        // two passwords that differ.
        if (text.isEmpty())
            return;
        if (again && again->text() != text) {
            tk::showSnack(QStringLiteral("Les mots de passe ne correspondent pas."));
            return;
        }
        if (QWidget* focused = dialog->focusWidget())
            focused->clearFocus();
        dialog->close(text);
    });
    const QVariant answer = co_await dialog->open(this);
    // An invalid QVariant means that the dialog was closed without a result, which is different
    // from an empty text.
    if (!answer.isValid())
        co_return std::nullopt;
    co_return answer.toString();
}

QCoro::Task<std::optional<QString>> PdfToolsPage::_askWatermark() {
    auto* dialog = new tk::Dialog(QStringLiteral("Filigrane"));
    dialog->setObjectName(QStringLiteral("PdfWatermarkDialog"));
    auto* text = dialog->add(new tk::TextField(QStringLiteral("Texte du filigrane")));
    text->setObjectName(QStringLiteral("PdfWatermarkText"));
    text->setText(QStringLiteral("Plivora"));
    dialog->setInitialFocus(text->edit());
    dialog->addAction(QStringLiteral("Annuler"));
    // Spaces alone become an empty text, which _singleFile treats like a cancelled question.
    dialog->addAction(QStringLiteral("Appliquer"), [dialog, text] { dialog->close(text->text().trimmed()); });
    const QVariant answer = co_await dialog->open(this);
    if (!answer.isValid())
        co_return std::nullopt;
    co_return answer.toString();
}

// Gives the drawing as PNG data, or an empty array when the dialog was left without one;
// _signature stops on an empty array.
QCoro::Task<QByteArray> PdfToolsPage::_askSignature() {
    auto* dialog = new tk::Dialog(QStringLiteral("Votre signature"));
    dialog->setObjectName(QStringLiteral("PdfSignatureDialog"));
    dialog->setContentWidth(360);
    auto* pad = dialog->add(new tk::SignaturePad);
    pad->setObjectName(QStringLiteral("PdfSignaturePad"));
    pad->setPen(Qt::black, 3);
    pad->setFixedSize(360, 210);
    dialog->addAction(QStringLiteral("Effacer"), [pad] { pad->clear(); });
    dialog->addAction(QStringLiteral("Annuler"));
    dialog->addAction(QStringLiteral("Continuer"), [dialog, pad] {
        // The picture is asked for at 700 x 300 whatever the size of the pad on screen. An empty
        // result leaves the dialog open, so "Continuer" does nothing until there is a drawing.
        const QByteArray png = pad->toPng(QSize(700, 300));
        if (!png.isEmpty())
            dialog->close(png);
    });
    const QVariant answer = co_await dialog->open(this);
    co_return answer.toByteArray();
}

// Fills `placements` while the dialog is open and returns true for "Créer le PDF". The list may
// hold entries after a cancel too, so the caller has to look at the result first.
QCoro::Task<bool> PdfToolsPage::_askPlacements(int pageCount, QList<PdfSignaturePlacement>* placements) {
    auto* dialog = new tk::Dialog(QStringLiteral("Placer la signature"));
    dialog->setObjectName(QStringLiteral("PdfPlacementDialog"));
    dialog->setBarrierDismissible(false);
    dialog->addText(
        QStringLiteral("PDF de %1 page(s). Ajoutez la signature sur les pages souhaitées.").arg(pageCount));
    // What the two drop-downs show at the moment. The starting values must match the setValue
    // calls below, which come before the change handlers are connected.
    struct Selection {
        int page = 1;
        QString position = QStringLiteral("bas-droite");
    };
    // Shared by the handlers of both drop-downs, which write it, and by "Ajouter", which reads it.
    auto selection = std::make_shared<Selection>();
    auto* pageChoice = dialog->add(new tk::DropDown(QStringLiteral("Page")));
    pageChoice->setObjectName(QStringLiteral("PdfPlacementPage"));
    for (int page = 1; page <= pageCount; ++page)
        pageChoice->addItem(QStringLiteral("Page %1").arg(page), page);
    pageChoice->setValue(1);
    pageChoice->onChanged(
        [selection](const QVariant& value) { selection->page = value.isValid() ? value.toInt() : 1; });
    auto* positionChoice = dialog->add(new tk::DropDown(QStringLiteral("Emplacement")));
    positionChoice->setObjectName(QStringLiteral("PdfPlacementPosition"));
    for (const QString& key : PdfSignaturePlacement::positionKeys())
        positionChoice->addItem(PdfSignaturePlacement::labelFor(key), key);
    positionChoice->setValue(selection->position);
    positionChoice->onChanged([selection](const QVariant& value) {
        selection->position = value.isValid() ? value.toString() : QStringLiteral("bas-droite");
    });

    // The added signatures have room of their own, three lines high, that scrolls beyond: the dialog
    // keeps its size, so its buttons stay under the pointer that presses "Ajouter" again.
    auto* area = dialog->add(new QScrollArea);
    area->setObjectName(QStringLiteral("PdfPlacementArea"));
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setFocusPolicy(Qt::NoFocus);
    auto* list = new QWidget;
    list->setObjectName(QStringLiteral("PdfPlacementList"));
    auto* listLayout = new QVBoxLayout(list);
    listLayout->setContentsMargins(0, 4, 0, 0);
    listLayout->setSpacing(2);
    listLayout->setAlignment(Qt::AlignTop);
    area->setWidget(list);
    area->viewport()->setAutoFillBackground(false);
    list->setAutoFillBackground(false);
    {
        // Widgets made just to be measured, never shown and deleted at the end of the block. The
        // height is top margin, heading and three lines with their spacing: with a heading of 20
        // and lines of 40 that is 4 + 20 + 3 * (40 + 2) = 150.
        const tk::IconButton probe(QStringLiteral("delete"), QStringLiteral("Supprimer"));
        const std::unique_ptr<QLabel> heading(boldLine(QStringLiteral("Signatures ajoutées :")));
        const std::unique_ptr<QLabel> text(tk::text(QStringLiteral("Page 1")));
        const int line = qMax(probe.sizeHint().height(), text->sizeHint().height());
        area->setFixedHeight(4 + heading->sizeHint().height() + 3 * (line + listLayout->spacing()));
    }

    // Redrawn after every change: the lines of the list and the state of "Créer le PDF".
    auto create = std::make_shared<QPointer<tk::Button>>();
    // The function hands itself on to the delete buttons it creates. It captures itself weakly,
    // because a strong pointer inside its own closure would keep it alive for ever.
    auto rebuild = std::make_shared<std::function<void()>>();
    // A queued rebuild can arrive after the dialog has been deleted; the guard is then null and
    // the list is left alone.
    const QPointer<tk::Dialog> guard = dialog;
    *rebuild = [guard, listLayout, create, placements, weak = std::weak_ptr(rebuild)] {
        if (!guard)
            return;
        // takeAt hands over the layout item but not its widget, so both are deleted. The widgets
        // go at once, which is why this must not run inside the click of one of these rows.
        while (QLayoutItem* item = listLayout->takeAt(0)) {
            delete item->widget();
            delete item;
        }
        if (!placements->isEmpty())
            listLayout->addWidget(boldLine(QStringLiteral("Signatures ajoutées :")));
        for (qsizetype i = 0; i < placements->size(); ++i) {
            const PdfSignaturePlacement& placement = placements->at(i);
            auto* row = new QWidget;
            row->setObjectName(QStringLiteral("PdfPlacementRow"));
            auto* rowLayout = new QHBoxLayout(row);
            rowLayout->setContentsMargins(0, 0, 0, 0);
            QLabel* line = tk::text(QStringLiteral("Page %1 • %2")
                                        .arg(placement.pageNumber)
                                        .arg(PdfSignaturePlacement::labelFor(placement.position)));
            line->setObjectName(QStringLiteral("PdfPlacementLine"));
            rowLayout->addWidget(line, 1);
            auto* remove = new tk::IconButton(QStringLiteral("delete"), QStringLiteral("Supprimer"));
            // `i` is right until the next change of the list, and the rebuild gives every row a
            // new one. The check covers a second click before that: with two entries, clicking the
            // last twice finds i = 1 and size 1 and removes nothing more.
            remove->onClick([placements, i, weak] {
                if (i < placements->size())
                    placements->removeAt(i);
                // The row goes with the rebuild: not from inside its own button's click.
                if (auto again = weak.lock())
                    QMetaObject::invokeMethod(
                        qApp, [again] { (*again)(); }, Qt::QueuedConnection);
            });
            rowLayout->addWidget(remove);
            listLayout->addWidget(row);
        }
        // Widgets added to a parent that is already visible stay hidden until shown. The layout
        // must hold widgets alone, as a spacer would give a null widget here.
        for (int i = 0; i < listLayout->count(); ++i)
            listLayout->itemAt(i)->widget()->show();
        if (*create)
            (*create)->setEnabled(!placements->isEmpty());
        // The last line added is the one seen.
        if (auto* area = guard->findChild<QScrollArea*>(QStringLiteral("PdfPlacementArea")))
            QTimer::singleShot(0, area, [area] {
                // The scroll range grows once the new rows are laid out, so this waits for the
                // next turn of the event loop. With the area as context, the timer does nothing if
                // the area is deleted first.
                area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum());
            });
    };
    dialog->addAction(QStringLiteral("Annuler"), [dialog] { dialog->close(false); });
    // This closure owns `rebuild` strongly and keeps it alive with the dialog. The button is not
    // part of a row, so the list can be rebuilt directly in its click.
    tk::Button* add = dialog->addAction(QStringLiteral("Ajouter"), [placements, selection, rebuild] {
        // Repeating a page and position adds another entry with a row of its own.
        placements->append(PdfSignaturePlacement(selection->page, selection->position));
        (*rebuild)();
    });
    add->setObjectName(QStringLiteral("PdfPlacementAdd"));
    *create = dialog->addAction(QStringLiteral("Créer le PDF"), [dialog, placements] {
        // The button is disabled while the list is empty, from the first rebuild below onwards;
        // the check holds the same rule for the result.
        if (!placements->isEmpty())
            dialog->close(true);
    });
    (*create)->setObjectName(QStringLiteral("PdfPlacementCreate"));
    (*rebuild)();
    const QVariant answer = co_await dialog->open(this);
    // "Annuler" gives false and any other way of closing gives an invalid value; both count as no.
    co_return answer.isValid() && answer.toBool();
}
