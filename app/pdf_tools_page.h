#pragma once

#include "services/pdf_tools_service.h"

#include <toolkit/page.h>

#include <QCoroTask>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class PdfBusyLayer;
class PdfToolCard;

namespace tk {
class ResponsiveGrid;
class ScrollColumn;
} // namespace tk

// The local PDF tools: a card per tool in two grids ("Convertir", "Outils PDF"). Every tool picks its
// input(s) (or takes the PDFs dropped on its card), asks what it needs, writes its output into the
// documents folder's Plivora/OutilsPDF and hands it to the user. One tool runs at a time, under a busy
// layer that shows the job's progress and can cancel it.
class PdfToolsPage : public tk::Page {
    Q_OBJECT
public:
    enum class Tool { Text, Word, Merge, Split, Protect, RemovePassword, Signature, Watermark, Searchable };

    // A picked file: where to read it and its file name (which names the output).
    struct PickedFile {
        QString path;
        QString name;
    };

    static constexpr int wideWidth = 900;

    explicit PdfToolsPage(QWidget* parent = nullptr);
    ~PdfToolsPage() override;

    // The name without a final ".pdf" of any case ("Contrat.PDF" gives "Contrat").
    static QString _baseName(const QString& name);
    // The current time in whole milliseconds since 1 January 1970 UTC.
    static QString _timeStamp();
    // The documents folder + "/Plivora/OutilsPDF", without creating it.
    static QString outputFolderPath();
    // The output folder, created with its parents.
    static QString _outputDirectory();

    QCoro::Task<> _run(Tool tool);
    // A run on the files dropped on a tool's card, in drop order, in place of the picker.
    QCoro::Task<> _runDropped(Tool tool, QStringList paths);
    // Ends the running job at once (the "Annuler" of the busy layer, and Esc).
    void cancelJob();

    bool isBusy() const { return _busy; }
    const QList<PdfToolCard*>& cards() const { return m_cards; }
    PdfToolCard* card(Tool tool) const;
    tk::ResponsiveGrid* convertGrid() const { return m_convertGrid; }
    tk::ResponsiveGrid* toolsGrid() const { return m_toolsGrid; }
    PdfBusyLayer* busyLayer() const { return m_busyLayer; }
    const PdfToolsService& service() const { return m_service; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // A tool that makes one output from one picked PDF (the conversions, protect, remove the password,
    // watermark): what sets one apart from another.
    struct SingleFileTool {
        // The question before the job (a password, the watermark's text); none for the conversions. No
        // answer, or an empty one, ends the run.
        std::function<QCoro::Task<std::optional<QString>>()> ask;
        // Put after the input's name without ".pdf" to name the output, unless `outputName` names it
        // from the input's file name.
        QString outputSuffix;
        std::function<QString(const QString& inputName)> outputName;
        // The service's call on the input, the output and the answer (empty without a question).
        std::function<QCoro::Task<QString>(const PdfToolsService& service, QString input, QString output,
                                           QString answer)>
            job;
        // Shown once done; its "%1", when it has one, is the output's file name.
        QString message;
        // The edited PDFs are offered to share, then opened, then the message shows; a conversion shows the
        // message, then opens its output.
        bool share = true;
    };

    PdfToolCard* _toolCard(const QString& icon, const QString& title, const QString& subtitle, Tool tool);
    void applyWidth();
    void setBusy(bool busy);

    QCoro::Task<std::optional<PickedFile>> _pickPdf();
    QCoro::Task<QList<PickedFile>> _pickPdfs();
    QCoro::Task<> _tool(Tool tool);
    QCoro::Task<> _merge();
    QCoro::Task<> _split();
    QCoro::Task<> _singleFile(SingleFileTool tool);
    SingleFileTool _singleFileTool(Tool tool);
    QCoro::Task<> _signature();
    QCoro::Task<std::optional<QString>> _askPassword(QString title, bool confirm);
    QCoro::Task<std::optional<QString>> _askWatermark();
    QCoro::Task<QByteArray> _askSignature();
    QCoro::Task<bool> _askPlacements(int pageCount, QList<PdfSignaturePlacement>* placements);
    // Offers the file to the share facility, then opens it with its application.
    static QCoro::Task<> _openAndShare(QString file);
    static QCoro::Task<> _open(QString file);
    // After a job: the message, with "Ouvrir le dossier" for the folder of `output`.
    void _done(const QString& message, const QString& output);

    bool _busy = false;
    PdfToolsService m_service;
    std::optional<QList<PickedFile>> m_dropped;
    QList<PdfToolCard*> m_cards;
    tk::ScrollColumn* m_column = nullptr;
    tk::ResponsiveGrid* m_convertGrid = nullptr;
    tk::ResponsiveGrid* m_toolsGrid = nullptr;
    PdfBusyLayer* m_busyLayer = nullptr;
};
