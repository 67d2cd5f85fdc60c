#include "pdf_ocr_recogniser.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <leptonica/allheaders.h>
#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <memory>
#include <mutex>
#include <new>
#include <string>

#ifdef __unix__
#include <dlfcn.h>
#endif

namespace {

const char* const languages = "fra+eng";

// Where Tesseract's own messages go (its tprintf): never the standard output nor the standard error,
// which belong to the process that loads the module (the PDF worker answers on its standard output).
// Tesseract turns it into "nul" on Windows.
const char* const nowhere = "/dev/null";

// One thread's Tesseract, with the models of the folder it was made for.
struct ThreadEngine {
    std::unique_ptr<tesseract::TessBaseAPI> api;
    QString folder;
};

thread_local ThreadEngine engine;

void quietLeptonica() {
    static std::once_flag once;
    // Leptonica prints its warnings on the standard error; Tesseract's status says what failed.
    std::call_once(once, [] { setMsgSeverity(L_SEVERITY_NONE); });
}

// Debian's Tesseract runs parts of each line on OpenMP threads of its own (up to 4 a page, which spin
// while they wait: twice the CPU time of one thread for the same page). The engine already recognises
// pages in parallel, one Tesseract a thread: this thread's parallel regions get no team. OpenMP's
// thread limit is no help here: it is read once, when OpenMP's library is loaded, and Qt Core already
// loads it (through libb2). Without OpenMP loaded there is nothing to do.
void oneOpenMpThread() {
#ifdef __unix__
    using Setter = void (*)(int);
    static const Setter setMaxActiveLevels = [] {
        void* openMp = dlopen("libgomp.so.1", RTLD_LAZY | RTLD_NOLOAD);
        return openMp ? reinterpret_cast<Setter>(dlsym(openMp, "omp_set_max_active_levels")) : nullptr;
    }();
    // An active parallel region needs one level: with none allowed, each runs on the calling thread.
    if (setMaxActiveLevels)
        setMaxActiveLevels(0);
#endif
}

QString folderOrDefault(const QString& folder) {
    return folder.isEmpty() ? PdfOcrRecogniser::defaultDataFolder() : folder;
}

// This thread's Tesseract for `folder`, made (the models loaded) when it has none for it yet; null when
// the models cannot be loaded. `*seconds`: how long that took (0 when already made).
tesseract::TessBaseAPI* engineFor(const QString& folder, double* seconds) {
    *seconds = 0;
    if (engine.api && engine.folder == folder)
        return engine.api.get();
    engine.api.reset();
    QElapsedTimer timer;
    timer.start();
    oneOpenMpThread();
    auto api = std::make_unique<tesseract::TessBaseAPI>();
    api->SetVariable("debug_file", nowhere);
    const QByteArray path = QFile::encodeName(QDir::toNativeSeparators(folder));
    if (api->Init(path.constData(), languages, tesseract::OEM_LSTM_ONLY) != 0)
        return nullptr;
    // The command's default (the library's is one block of text).
    api->SetPageSegMode(tesseract::PSM_AUTO);
    *seconds = double(timer.nsecsElapsed()) / 1e9;
    engine.api = std::move(api);
    engine.folder = folder;
    return engine.api.get();
}

QString utf8Word(const tesseract::ResultIterator& words) {
    const std::unique_ptr<char[]> text(words.GetUTF8Text(tesseract::RIL_WORD));
    return text ? QString::fromUtf8(text.get()).trimmed() : QString();
}

// The words of the page just recognised, in reading order, and its text.
void collect(tesseract::TessBaseAPI& api, PdfOcrRecogniser::Result* result) {
    const std::unique_ptr<tesseract::ResultIterator> words(api.GetIterator());
    if (!words)
        return;
    bool first = true;
    do {
        if (words->Empty(tesseract::RIL_WORD))
            continue;
        PdfOcrRecogniser::Word word;
        word.text = utf8Word(*words);
        if (word.text.isEmpty())
            continue;
        word.paragraphStart =
            words->IsAtBeginningOf(tesseract::RIL_BLOCK) || words->IsAtBeginningOf(tesseract::RIL_PARA);
        word.lineStart = word.paragraphStart || words->IsAtBeginningOf(tesseract::RIL_TEXTLINE);
        int left = 0, top = 0, right = 0, bottom = 0;
        words->BoundingBox(tesseract::RIL_WORD, &left, &top, &right, &bottom);
        word.box = QRect(QPoint(left, top), QPoint(right - 1, bottom - 1));
        word.confidence = words->Confidence(tesseract::RIL_WORD);
        if (!first)
            result->text += word.paragraphStart ? QStringLiteral("\n\n")
                            : word.lineStart    ? QStringLiteral("\n")
                                                : QStringLiteral(" ");
        // The first word starts the page's first line and paragraph, whatever Tesseract says.
        if (first)
            word.lineStart = word.paragraphStart = true;
        first = false;
        result->text += word.text;
        result->words.append(std::move(word));
    } while (words->Next(tesseract::RIL_WORD));
}

} // namespace

QString PdfOcrRecogniser::defaultDataFolder() {
#if defined(PLIVORA_TESSDATA_DIR) && !defined(_WIN32)
    return QStringLiteral(PLIVORA_TESSDATA_DIR);
#else
    // Beside the module: the program's data folder.
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("tessdata"));
#endif
}

PdfOcrRecogniser::Status PdfOcrRecogniser::check(const QString& folder) {
    const QDir dir(folderOrDefault(folder));
    if (!QFileInfo(dir.filePath(QStringLiteral("fra.traineddata"))).isFile())
        return NoFrenchData;
    if (!QFileInfo(dir.filePath(QStringLiteral("eng.traineddata"))).isFile())
        return NoEnglishData;
    return Ok;
}

PdfOcrRecogniser::Status PdfOcrRecogniser::recognise(const QString& folder, const Image& image,
                                                     Result* result) {
    *result = Result();
    if (!image.pixels || image.width <= 0 || image.height <= 0 || image.stride < image.width ||
        image.dpi < 30 || image.dpi > 2400)
        return BadImage;
    const QString data = folderOrDefault(folder);
    if (const Status status = check(data); status != Ok)
        return status;
    quietLeptonica();
    tesseract::TessBaseAPI* api = engineFor(data, &result->initialisationSeconds);
    if (!api)
        return NoFrenchData;
    // Tesseract copies the rows into an image of its own (Leptonica's word order): the only copy.
    api->SetImage(image.pixels, image.width, image.height, 1, image.stride);
    api->SetSourceResolution(image.dpi);
    Status status = Ok;
    if (api->Recognize(nullptr) != 0)
        status = Failed;
    else
        collect(*api, result);
    // The page's images and results go; the models stay for the thread's next page.
    api->Clear();
    return status;
}

int plivoraPdfOcrCheck(const QString* folder) {
    try {
        return PdfOcrRecogniser::check(*folder);
    } catch (...) {
        return PdfOcrRecogniser::Failed;
    }
}

int plivoraPdfOcrRecognise(const QString* folder, const PdfOcrRecogniser::Image* image,
                           PdfOcrRecogniser::Result* result) {
    try {
        return PdfOcrRecogniser::recognise(*folder, *image, result);
    } catch (const std::bad_alloc&) {
        engine.api.reset();
        return PdfOcrRecogniser::OutOfMemory;
    } catch (...) {
        engine.api.reset();
        return PdfOcrRecogniser::Failed;
    }
}
