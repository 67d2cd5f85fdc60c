#include "pdf_engine.h"

#include "pdf/pdf_error.h"
#include "pdf/pdf_output_names.h"
#include "pdf/pdf_password_error.h"
#include "pdf_device_pipeline.h"
#include "pdf_file_input.h"
#include "pdf_files.h"
#include "pdf_helvetica_layout.h"
#include "pdf_object_writer.h"
#include "pdf_page_frame.h"
#include "pdf_page_stamper.h"
#include "pdf_page_template.h"
#include "pdf_png_image.h"
#include "pdf_source.h"
#include "pdf_stream_copy.h"
#include "pdf_text_jobs.h"
#include "pdf_text_layer.h"
#include "pdf_text_module.h"

#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QTemporaryFile>
#include <QThread>

#include <qpdf/Buffer.hh>
#include <qpdf/Pl_Discard.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFWriter.hh>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <exception>
#include <functional>
#include <future>
#include <limits>
#include <map>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>

Q_DECLARE_LOGGING_CATEGORY(lcPdf)

namespace {

PdfEngine::Progress& progress() {
    static PdfEngine::Progress current;
    return current;
}

void pagesDone(int done, int total) {
    if (progress().pages)
        progress().pages(done, total);
}

// Runs `work`, turning whatever the libraries throw into one of our messages about `path`.
template <typename F> auto guarded(const QString& path, F&& work) -> decltype(work()) {
    try {
        return work();
    } catch (const PdfError&) {
        throw;
    } catch (const std::bad_alloc&) {
        throw PdfError(PdfFiles::memoryMessage());
    } catch (const QPDFExc& e) {
        if (e.getErrorCode() == qpdf_e_password)
            throw PdfPasswordError(PdfPasswordError::passwordNeededMessage());
        qCDebug(lcPdf) << "qpdf failure" << e.getErrorCode();
        throw PdfError(PdfFiles::damagedMessage(path));
    } catch (const std::exception&) {
        throw PdfError(PdfFiles::damagedMessage(path));
    }
}

// Throws the damaged-file error of `input` unless the written PDF at `written` opens (without a
// password) and every page's drawing decodes: its content and the forms that its resources name.
// An output that keeps its input's encryption is written with the input's encryption dictionary,
// which the library, when that dictionary is damaged (a wrong key /Length), takes one way to write
// and another to read: the output's content then does not decode.
void checkReadsBack(const QString& written, const QString& input) {
    try {
        QPDF pdf;
        pdf.setSuppressWarnings(true);
        pdf.processInputSource(std::make_shared<PdfFileInput>(written), nullptr);
        Pl_Discard discard;
        for (QPDFObjectHandle page : pdf.getAllPages()) {
            PdfStreamCopy::pipeContents(page.getKey("/Contents"), discard);
            QPDFObjectHandle xobjects = page.getKey("/Resources").getKey("/XObject");
            if (!xobjects.isDictionary())
                continue;
            for (const std::string& key : xobjects.getKeys()) {
                QPDFObjectHandle form = xobjects.getKey(key);
                if (form.isStream() && form.getDict().getKey("/Subtype").isNameAndEquals("/Form"))
                    PdfStreamCopy::pipeContents(form, discard);
            }
        }
        if (pdf.anyWarnings())
            throw PdfError(PdfFiles::damagedMessage(input));
    } catch (const std::bad_alloc&) {
        throw PdfError(PdfFiles::memoryMessage());
    } catch (...) {
        throw PdfError(PdfFiles::damagedMessage(input));
    }
}

// The input that a library error comes from: the one whose name (PdfSource::inputName) the error
// gives as its file, as a QPDFExc or quoted in a message of the writer ("... for 4 0 R: FILE (object
// 4 0, offset 90): ..."). Null when none is named.
const QString* sourceNamed(const std::runtime_error& error, const QStringList& inputPaths) {
    const auto* library = dynamic_cast<const QPDFExc*>(&error);
    const std::string what = error.what();
    for (const QString& path : inputPaths) {
        const std::string name = PdfSource::inputName(path);
        if (library && library->getFilename() == name)
            return &path;
        for (const std::string& quoted : {": " + name + " (", ": " + name + ": "}) {
            if (what.find(quoted) != std::string::npos || what.rfind(quoted.substr(2), 0) == 0)
                return &path;
        }
    }
    return nullptr;
}

// Writes `pdf` to `path` through a temporary file. `release` runs when the data is written, before
// the rename: it closes the inputs (the target may be one of them, which some systems cannot
// replace while it is open); `pdf` is not used after it. With `readBackOf`, the written file must
// read back (checkReadsBack) or the write fails with that input's damaged-file error.
void writePdf(QPDF& pdf, const QString& path, const std::function<void(QPDFWriter&)>& configure = {},
              const std::function<void()>& release = {}, const QString& readBackOf = {}) {
    PdfFiles::writeAtomically(
        path,
        [&](QIODevice& device) {
            PdfDevicePipeline output(
                device, QStringLiteral("Impossible d’écrire le fichier %1.").arg(PdfFiles::quoted(path)));
            QPDFWriter writer(pdf);
            writer.setOutputPipeline(&output);
            if (progress().writing)
                writer.registerProgressReporter(
                    std::make_shared<QPDFWriter::FunctionProgressReporter>(progress().writing));
            if (configure)
                configure(writer);
            writer.write();
        },
        [&](const QString& written) {
            if (!readBackOf.isEmpty())
                checkReadsBack(written, readBackOf);
            if (release)
                release();
        });
}

// Streams that the writer cannot decode (a JPEG image, say) are marked to be written as they are.
// Otherwise the writer first reads such a stream whole into a buffer to decode it, finds that it
// cannot, and reads it again: every image read twice, two copies of it in memory at once.
// Streams it can decode (or compress) are left to it: the output is the same either way.
void markUndecodable(QPDFObjectHandle object) {
    if (!object.isStream())
        return;
    // No filter (compressed by the writer) or Flate alone (kept as it is): nothing to ask.
    QPDFObjectHandle filter = object.getDict().getKey("/Filter");
    if (filter.isNull() || filter.isNameAndEquals("/FlateDecode"))
        return;
    // Without a pipeline, only whether the writer's decoding (and compression) would apply.
    if (!object.pipeStreamData(nullptr, qpdf_ef_compress, qpdf_dl_generalized, true, false))
        object.setFilterOnWrite(false);
}

// The objects of `pdf` made after the object number `last`, marked so.
void writeUndecodableAsIs(QPDF& pdf, size_t last) {
    for (size_t id = last + 1, end = pdf.getObjectCount(); id <= end; ++id)
        markUndecodable(pdf.getObjectByID(int(id), 0));
}

QPDFObjectHandle sizeBox(double width, double height) {
    return QPDFObjectHandle::newArray(
        std::vector<QPDFObjectHandle>{QPDFObjectHandle::newInteger(0), QPDFObjectHandle::newInteger(0),
                                      PdfPageFrame::numberObject(width), PdfPageFrame::numberObject(height)});
}

QPDFObjectHandle name(const char* text) {
    return QPDFObjectHandle::newName(text);
}

// A page of ours that draws template `form` at the origin; the content stream is shared. Its
// size is its own /MediaBox, or when `mediaBox` is false the one it inherits from its page group.
QPDFObjectHandle templatePage(QPDF& pdf, PdfPageTemplate& templates, QPDFObjectHandle parent,
                              QPDFObjectHandle form, const PdfPageFrame& frame, QPDFObjectHandle content,
                              bool mediaBox) {
    QPDFObjectHandle xobjects = QPDFObjectHandle::newDictionary();
    xobjects.replaceKey("/Pg", form);
    QPDFObjectHandle resources = QPDFObjectHandle::newDictionary();
    resources.replaceKey("/XObject", xobjects);
    QPDFObjectHandle page = QPDFObjectHandle::newDictionary();
    page.replaceKey("/Type", templates.sharedName("/Page"));
    page.replaceKey("/Parent", parent);
    if (mediaBox)
        page.replaceKey("/MediaBox", templates.sharedBox(0, 0, frame.width, frame.height));
    page.replaceKey("/Resources", resources);
    page.replaceKey("/Contents", content);
    return pdf.makeIndirectObject(page);
}

QPDFObjectHandle pagesNode(QPDFObjectHandle parent, const std::vector<QPDFObjectHandle>& kids,
                           long long count) {
    QPDFObjectHandle node = QPDFObjectHandle::newDictionary();
    node.replaceKey("/Type", name("/Pages"));
    if (!parent.isNull())
        node.replaceKey("/Parent", parent);
    node.replaceKey("/Kids", QPDFObjectHandle::newArray(kids));
    node.replaceKey("/Count", QPDFObjectHandle::newInteger(count));
    return node;
}

// The standard Helvetica in WinAnsi, not embedded (PdfHelveticaLayout has its widths).
QPDFObjectHandle helveticaFont(QPDF& pdf) {
    QPDFObjectHandle font = QPDFObjectHandle::newDictionary();
    font.replaceKey("/Type", name("/Font"));
    font.replaceKey("/Subtype", name("/Type1"));
    font.replaceKey("/BaseFont", name("/Helvetica"));
    font.replaceKey("/Encoding", name("/WinAnsiEncoding"));
    return pdf.makeIndirectObject(font);
}

std::string hexString(const QByteArray& bytes) {
    return "<" + bytes.toHex().toUpper().toStdString() + ">";
}

} // namespace

void PdfEngine::setProgress(Progress next) {
    PdfTextJobs::setProgress(next.pages);
    progress() = std::move(next);
}

QString PdfEngine::merge(const QStringList& inputPaths, const QString& outputPath) {
    if (inputPaths.isEmpty())
        throw PdfError(QStringLiteral("Aucun PDF sélectionné."));
    // The output document holds the sources' files open too (its copied streams read from them):
    // it goes with them before the rename.
    auto output = std::make_unique<QPDF>();
    QPDF& merged = *output;
    merged.emptyPDF();
    QPDFObjectHandle root = merged.getRoot().getKey("/Pages");
    // One content stream for every page: each draws its own /Pg, named in its own resources.
    QPDFObjectHandle drawTemplate = merged.newStream(std::string("q /Pg Do Q\n"));
    PdfPageTemplate templates(merged);

    std::vector<QPDFObjectHandle> groups;
    std::vector<QPDFObjectHandle> groupPages;
    QPDFObjectHandle group;
    double groupWidth = -1, groupHeight = -1;
    long long total = 0;
    std::string version = "1.3";
    auto closeGroup = [&] {
        if (group.isInitialized() && !group.isNull()) {
            group.replaceKey("/Kids", QPDFObjectHandle::newArray(groupPages));
            group.replaceKey("/Count", QPDFObjectHandle::newInteger(qint64(groupPages.size())));
        }
        groupPages.clear();
    };

    // Every source's file stays open (one file handle each) until the output is written: the
    // copied streams are read from their files as they are written, never held in memory. Every
    // input is opened first, so that the progress tells the pages of all of them. A file named
    // more than once (merged with itself) is opened once: its pages become the same templates,
    // written once. The parsed objects of a source are freed once its pages are copied for the
    // last time, unless a page's content is an array, whose parts are read through them when
    // written.
    std::vector<QString> files; // each file once, by the first path that names it
    std::vector<size_t> fileOf; // for each input
    std::map<QString, size_t> byFile;
    for (const QString& path : inputPaths) {
        const QString file = QFileInfo(path).canonicalFilePath();
        const auto known = file.isEmpty() ? byFile.end() : byFile.find(file);
        if (known != byFile.end()) {
            fileOf.push_back(known->second);
            continue;
        }
        if (!file.isEmpty())
            byFile[file] = files.size();
        fileOf.push_back(files.size());
        files.push_back(path);
    }
    // The files are opened side by side by this thread and up to three more, each file with the
    // objects that its pages' templates copy read on its thread as well; their pages are then
    // copied one file after the other. The first input that cannot be opened gives the error, as if
    // they were opened in turn. A thread that cannot start leaves its files to the others.
    auto openFile = [](const QString& path) {
        return guarded(path, [&] {
            std::unique_ptr<PdfSource> source = PdfSource::openFromFile(path);
            PdfPageTemplate::readAhead(source->pdf());
            return source;
        });
    };
    std::vector<std::unique_ptr<PdfSource>> sources(files.size());
    std::vector<std::exception_ptr> failures(files.size());
    std::atomic<size_t> nextFile{0};
    auto openFiles = [&] {
        for (size_t i = nextFile++; i < files.size(); i = nextFile++) {
            try {
                sources[i] = openFile(files[i]);
            } catch (...) {
                failures[i] = std::current_exception();
            }
        }
    };
    {
        std::vector<std::thread> openers;
        const size_t helpers = std::min<size_t>(files.size() - 1, 3);
        for (size_t i = 0; i < helpers; ++i) {
            try {
                openers.emplace_back(openFiles);
            } catch (const std::system_error&) {
                break;
            }
        }
        openFiles();
        for (std::thread& opener : openers)
            opener.join();
    }
    for (size_t i = 0; i < files.size(); ++i) {
        if (failures[i])
            std::rethrow_exception(failures[i]);
        version = std::max(version, sources[i]->pdf().getPDFVersion());
    }
    std::vector<PdfSource*> sourceOf; // for each input
    std::map<PdfSource*, size_t> lastUse;
    for (size_t input = 0; input < fileOf.size(); ++input) {
        sourceOf.push_back(sources[fileOf[input]].get());
        lastUse[sourceOf.back()] = input;
    }
    long long all = 0;
    for (PdfSource* source : sourceOf)
        all += qint64(source->pdf().getAllPages().size());
    std::set<PdfSource*> readsThroughObjects;
    // For each input in turn, the highest object number once its pages are made: the objects
    // numbered above the one before and up to it came from that input (numbers are given in
    // turn). Counted once first, so that the later counts cost nothing.
    std::vector<std::pair<size_t, QString>> madeFrom;
    (void)merged.getObjectCount();
    for (size_t input = 0; input < sourceOf.size(); ++input) {
        PdfSource* source = sourceOf[input];
        guarded(source->path(), [&] {
            for (QPDFObjectHandle page : source->pdf().getAllPages()) {
                if (PdfPageTemplate::contentsOf(page).isArray())
                    readsThroughObjects.insert(source);
                const PdfPageFrame frame = PdfPageFrame::of(page);
                QPDFObjectHandle form = templates.make(page, frame, false);
                if (!group.isInitialized() || group.isNull() || frame.width != groupWidth ||
                    frame.height != groupHeight) {
                    closeGroup();
                    QPDFObjectHandle node = pagesNode(root, {}, 0);
                    node.replaceKey("/MediaBox", sizeBox(frame.width, frame.height));
                    group = merged.makeIndirectObject(node);
                    groups.push_back(group);
                    groupWidth = frame.width;
                    groupHeight = frame.height;
                }
                groupPages.push_back(
                    templatePage(merged, templates, group, form, frame, drawTemplate, false));
                ++total;
                pagesDone(int(total), int(std::min<long long>(all, std::numeric_limits<int>::max())));
            }
            if (lastUse[source] == input && !readsThroughObjects.count(source))
                source->releaseObjects();
        });
        madeFrom.emplace_back(merged.getObjectCount(), source->path());
    }
    closeGroup();
    root.replaceKey("/Kids", QPDFObjectHandle::newArray(groups));
    root.replaceKey("/Count", QPDFObjectHandle::newInteger(total));
    // (The streams are written as they are stored: nothing to mark as not to be decoded.)

    guarded(outputPath, [&] {
        try {
            const auto sourceOfObject = [&](int id) {
                for (const auto& [last, path] : madeFrom) {
                    if (size_t(id) <= last)
                        return PdfSource::inputName(path);
                }
                return std::string();
            };
            PdfFiles::writeAtomically(
                outputPath,
                [&](QIODevice& device) {
                    PdfDevicePipeline pipeline(device, QStringLiteral("Impossible d’écrire le fichier %1.")
                                                           .arg(PdfFiles::quoted(outputPath)));
                    PdfObjectWriter::write(merged, pipeline, version, sourceOfObject, progress().writing);
                },
                [&](const QString&) {
                    PdfSource::close(std::move(output));
                    for (std::unique_ptr<PdfSource>& source : sources)
                        PdfSource::close(std::move(source));
                });
        } catch (const PdfError&) {
            throw;
        } catch (const std::runtime_error& e) {
            // What fails while writing is the reading of a source's data (copied as it is written):
            // the error names that source. The library's errors name the file they come from (the
            // writer passes them on inside a message of its own).
            if (const QString* source = sourceNamed(e, inputPaths))
                throw PdfError(PdfFiles::damagedMessage(*source));
            if (inputPaths.count(inputPaths.first()) == inputPaths.size())
                throw PdfError(PdfFiles::damagedMessage(inputPaths.first()));
            throw;
        }
    });
    return outputPath;
}

namespace {

// How many workers split a document of `pages` pages: one for a short document, else two. Each
// reads the whole input with a source of its own (about 5 KB a page of the input, and the library
// walks every page of it): four workers took a quarter less wall time than two for a quarter more
// CPU time on a split of 2,000 pages, and the files of one folder are made and renamed one at a time
// by the system anyway.
int splitWorkers(int pages) {
    const int cores = std::max(QThread::idealThreadCount(), 1);
    return std::clamp(std::min(cores, pages / 64), 1, 2);
}

// Thrown inside a worker whose page comes after a page that failed: its file is not committed.
struct SplitStopped {};

} // namespace

QStringList PdfEngine::split(const QString& inputPath, const QString& outputFolder) {
    std::unique_ptr<PdfSource> source = PdfSource::open(inputPath);
    PdfFiles::makeFolder(outputFolder);
    int total = 0;
    bool shared = false;
    std::string version;
    guarded(inputPath, [&] {
        const std::vector<QPDFObjectHandle> pages = source->pdf().getAllPages();
        total = int(pages.size());
        shared = PdfPageTemplate::resourcesShared(pages);
        version = source->pdf().getPDFVersion();
    });
    const QDir folder(outputFolder);

    // Pages are written side by side by a few workers, taken in page order; each page's file is
    // renamed into place only after the one before it, so that the pages written are always the
    // first ones (after a failure, a cancel or a crash alike) and progress counts them.
    std::mutex mutex;
    std::condition_variable turn;
    int next = 0, committed = 0;
    int failedAt = std::numeric_limits<int>::max();
    std::exception_ptr failure;
    QStringList written;

    // A worker makes its pages' files from one document of its own, in which what pages share
    // (fonts, images) is copied once, not once a page: each file is written from its page alone
    // (a write takes what the catalog reaches, and the catalog names that page only). The
    // document is made anew every `batch` pages, which bounds what it holds.
    constexpr int batch = 64;
    struct Pages {
        QPDF pdf;
        PdfPageTemplate templates{pdf};
        QPDFObjectHandle root;
        QPDFObjectHandle draw;
        int made = 0;
        Pages() {
            pdf.emptyPDF();
            root = pdf.getRoot().getKey("/Pages");
            draw = pdf.newStream(std::string("q /Pg Do Q\n"));
        }
    };
    auto writePage = [&](std::unique_ptr<Pages>& pages, const QPDFObjectHandle& original, int index) {
        if (!pages || pages->made == batch)
            pages = std::make_unique<Pages>();
        ++pages->made;
        QPDF& single = pages->pdf;
        const size_t last = single.getObjectCount();
        QPDFObjectHandle root = pages->root;
        const PdfPageFrame frame = PdfPageFrame::of(original);
        QPDFObjectHandle form = pages->templates.make(original, frame, shared);
        QPDFObjectHandle page = templatePage(single, pages->templates, root, form, frame, pages->draw, true);
        root.replaceKey("/Kids", QPDFObjectHandle::newArray(std::vector<QPDFObjectHandle>{page}));
        root.replaceKey("/Count", QPDFObjectHandle::newInteger(1));
        writeUndecodableAsIs(single, last);
        const QString path = folder.filePath(PdfOutputNames::splitFileName(index + 1));
        writePdf(
            single, path, [&](QPDFWriter& writer) { writer.setMinimumPDFVersion(version); },
            [&] {
                std::unique_lock lock(mutex);
                turn.wait(lock, [&] { return committed == index || failedAt < index; });
                if (failedAt < index)
                    throw SplitStopped();
            });
        std::lock_guard lock(mutex);
        committed = index + 1;
        written.append(path);
        pagesDone(committed, total);
        turn.notify_all();
    };
    auto work = [&](std::unique_ptr<PdfSource> own) {
        int index = std::numeric_limits<int>::max() - 1;
        try {
            if (!own) {
                // A helper that cannot read the input leaves the pages to the others.
                try {
                    own = PdfSource::openAgain(inputPath);
                } catch (...) {
                    return;
                }
            }
            guarded(inputPath, [&] {
                const std::vector<QPDFObjectHandle> pages = own->pdf().getAllPages();
                if (int(pages.size()) != total)
                    throw PdfError(PdfFiles::damagedMessage(inputPath));
                std::unique_ptr<Pages> made;
                for (;;) {
                    {
                        std::lock_guard lock(mutex);
                        if (next >= total || failedAt != std::numeric_limits<int>::max())
                            return;
                        index = next++;
                    }
                    writePage(made, pages[size_t(index)], index);
                }
            });
        } catch (const SplitStopped&) {
        } catch (...) {
            std::lock_guard lock(mutex);
            if (index < failedAt) {
                failedAt = index;
                failure = std::current_exception();
            }
            turn.notify_all();
        }
        PdfSource::close(std::move(own));
    };

    std::vector<std::thread> helpers;
    for (int i = 1; i < splitWorkers(total); ++i) {
        try {
            helpers.emplace_back(work, nullptr);
        } catch (const std::exception&) {
            break; // a thread that cannot be started: the others do the work
        }
    }
    work(std::move(source));
    for (std::thread& helper : helpers)
        helper.join();
    if (failure)
        std::rethrow_exception(failure);
    return written;
}

QString PdfEngine::protect(const QString& inputPath, const QString& outputPath, const QString& password) {
    std::unique_ptr<PdfSource> source = PdfSource::open(inputPath);
    const QByteArray secret = password.toUtf8();
    guarded(inputPath, [&] {
        writePdf(
            source->pdf(), outputPath,
            [&](QPDFWriter& writer) {
                // AES-256 with the current standard security handler (V 5, R 6); nothing permitted
                // beyond opening, and the metadata encrypted as well.
                writer.setR6EncryptionParameters(secret.constData(), secret.constData(), false, false, false,
                                                 false, false, false, qpdf_r3p_none, true);
            },
            [&] { source.reset(); });
    });
    return outputPath;
}

QString PdfEngine::removePassword(const QString& inputPath, const QString& outputPath,
                                  const QString& password) {
    std::unique_ptr<PdfSource> source = PdfSource::open(inputPath, password);
    guarded(inputPath, [&] {
        writePdf(
            source->pdf(), outputPath, [](QPDFWriter& writer) { writer.setPreserveEncryption(false); },
            [&] { source.reset(); });
    });
    return outputPath;
}

int PdfEngine::pageCount(const QString& path) {
    const long long pages = PdfSource::countPages(path, &PdfTextModule::plainPageTreePages);
    return int(std::min<long long>(pages, std::numeric_limits<int>::max()));
}

long long PdfEngine::claimedPages(const QStringList& inputPaths, long long cap) {
    long long pages = 0;
    for (const QString& input : inputPaths)
        pages = std::min(cap, pages + PdfSource::claimedPages(input, cap)); // both at most cap
    return pages;
}

namespace {

// Loads the text module on another thread while the caller opens the document
// with qpdf; the extraction waits for it if it is not done. Without a thread, the extraction loads
// the module itself.
class TextModuleWarmUp {
public:
    TextModuleWarmUp() {
        try {
            m_done = std::async(std::launch::async, &PdfTextModule::prepare);
        } catch (const std::exception&) {
        }
    }
    ~TextModuleWarmUp() {
        if (m_done.valid())
            m_done.wait();
    }
    TextModuleWarmUp(const TextModuleWarmUp&) = delete;
    TextModuleWarmUp& operator=(const TextModuleWarmUp&) = delete;

private:
    std::future<void> m_done;
};

// Opens the document at `path` with the same checks, repair and page tree limits as the other
// operations, then gives it to `work` as the text module is to read it: its page count, from the
// walked page tree, bounds the one that the file claims; a file that the library had to repair (a
// broken cross-reference table, say, whose claims the text library would take as they stand) is
// read from the library's repaired copy.
template <typename F> auto withCheckedDocument(const QString& path, F&& work) {
    long long pages = 0;
    std::unique_ptr<PdfSource> source =
        PdfSource::openForPages(path, &PdfTextModule::plainPageTreePages, &pages);
    PdfTextJobs::Document document{path, path, source->bytes(), pages};
    QTemporaryFile copy(QDir::temp().filePath(QStringLiteral("plivora-text-XXXXXX.pdf")));
    if (document.bytes.isEmpty() && source->pdf().anyWarnings()) {
        guarded(path, [&] {
            if (!copy.open())
                throw PdfError(PdfFiles::memoryMessage());
            PdfDevicePipeline output(copy, PdfFiles::damagedMessage(path));
            QPDFWriter writer(source->pdf());
            writer.setOutputPipeline(&output);
            writer.setStreamDataMode(qpdf_s_preserve);
            writer.write();
            if (!copy.flush())
                throw PdfError(PdfFiles::damagedMessage(path));
        });
        document.readPath = copy.fileName();
    }
    source.reset();
    return work(document);
}

} // namespace

QString PdfEngine::text(const QString& path, bool recognise) {
    const TextModuleWarmUp warmUp;
    return withCheckedDocument(path, [recognise](const PdfTextJobs::Document& document) {
        return PdfTextJobs::text(document, recognise);
    });
}

QString PdfEngine::saveText(const QString& inputPath, const QString& outputPath) {
    const TextModuleWarmUp warmUp;
    return withCheckedDocument(inputPath, [&](const PdfTextJobs::Document& document) {
        return PdfTextJobs::saveText(document, outputPath);
    });
}

QList<PdfRecognition::Page> PdfEngine::recognisedPages(const QString& path) {
    const TextModuleWarmUp warmUp;
    return withCheckedDocument(
        path, [](const PdfTextJobs::Document& document) { return PdfTextJobs::recognisedPages(document); });
}

QString PdfEngine::saveSearchable(const QString& inputPath, const QString& outputPath) {
    const QList<PdfRecognition::Page> recognised = recognisedPages(inputPath);
    QList<PdfTextLayerPage> layers;
    for (const PdfRecognition::Page& page : recognised) {
        if (!page.recognised || page.words.isEmpty())
            continue;
        PdfTextLayerPage layer{page.index, {}};
        for (qsizetype i = 0; i < page.words.size(); ++i) {
            const PdfRecognition::Word& word = page.words.at(i);
            const bool lineEnd = i + 1 == page.words.size() || page.words.at(i + 1).lineStart;
            layer.words.append(
                PdfTextLayerWord{word.text, word.box.x0, word.box.y0, word.box.x1, word.box.y1, lineEnd});
        }
        layers.append(std::move(layer));
    }
    return addTextLayer(inputPath, outputPath, layers);
}

QString PdfEngine::saveWordCompatible(const QString& inputPath, const QString& outputPath) {
    const TextModuleWarmUp warmUp;
    return withCheckedDocument(inputPath, [&](const PdfTextJobs::Document& document) {
        return PdfTextJobs::saveWordCompatible(document, outputPath);
    });
}

std::string PdfEngine::watermarkMark(const QString& text, double width, double height) {
    constexpr double size = 28;
    constexpr double angle = 0.65 * M_PI / 180;
    const double left = 40, top = height / 2, boxWidth = width - 80, boxHeight = 40;
    const QList<QByteArray> lines = PdfHelveticaLayout::layout(text, size, boxWidth, boxHeight);
    bool anything = false;
    for (const QByteArray& line : lines)
        anything = anything || !line.isEmpty();
    if (!anything)
        return {};
    const double c = std::cos(angle), s = std::sin(angle);
    const double grey = 80.0 / 255;
    const auto n = &PdfPageFrame::number;
    std::string mark;
    mark += "/PlivoraWmGs gs\n";
    // From here on: origin at the page's top-left corner, y downwards, turned 0.65 degrees
    // counter-clockwise as seen on the page.
    mark += "1 0 0 -1 0 " + n(height) + " cm\n";
    mark += n(c) + " " + n(-s) + " " + n(s) + " " + n(c) + " 0 0 cm\n";
    mark +=
        n(grey) + " " + n(grey) + " " + n(grey) + " rg " + n(grey) + " " + n(grey) + " " + n(grey) + " RG\n";
    mark += "BT\n/PlivoraHelv " + n(size) + " Tf\n";
    double baseline = top + PdfHelveticaLayout::ascender * size / 1000;
    for (const QByteArray& line : lines) {
        if (!line.isEmpty())
            mark += "1 0 0 -1 " + n(left) + " " + n(baseline) + " Tm " + hexString(line) + " Tj\n";
        baseline += PdfHelveticaLayout::lineHeight(size);
    }
    mark += "ET\n";
    (void)boxHeight;
    return mark;
}

QString PdfEngine::watermark(const QString& inputPath, const QString& outputPath, const QString& text) {
    std::unique_ptr<PdfSource> source = PdfSource::open(inputPath);
    guarded(inputPath, [&] {
        QPDF& pdf = source->pdf();
        QPDFObjectHandle font = helveticaFont(pdf);
        QPDFObjectHandle state = QPDFObjectHandle::newDictionary();
        state.replaceKey("/Type", name("/ExtGState"));
        state.replaceKey("/CA", QPDFObjectHandle::newReal(0.22, 2));
        state.replaceKey("/ca", QPDFObjectHandle::newReal(0.22, 2));
        state.replaceKey("/BM", name("/Normal"));
        state = pdf.makeIndirectObject(state);
        const std::vector<PdfPageStamper::Resource> resources = {{"/Font", "/PlivoraHelv", font},
                                                                 {"/ExtGState", "/PlivoraWmGs", state}};
        PdfPageStamper stamper(pdf);
        const std::vector<QPDFObjectHandle> pages = pdf.getAllPages();
        for (size_t i = 0; i < pages.size(); ++i) {
            const PdfPageFrame frame = PdfPageFrame::of(pages[i]);
            const std::string mark = watermarkMark(text, frame.width, frame.height);
            if (!mark.empty())
                stamper.stamp(pages[i], "q\n" + frame.userCm() + mark + "Q\n", resources);
            pagesDone(int(i + 1), int(pages.size()));
        }
        // The output keeps the input's encryption: it must read back (checkReadsBack).
        writePdf(
            pdf, outputPath, {}, [&] { source.reset(); }, pdf.isEncrypted() ? inputPath : QString());
    });
    return outputPath;
}

QString PdfEngine::addTextLayer(const QString& inputPath, const QString& outputPath,
                                const QList<PdfTextLayerPage>& pages) {
    std::unique_ptr<PdfSource> source = PdfSource::open(inputPath);
    guarded(inputPath, [&] {
        QPDF& pdf = source->pdf();
        const std::vector<QPDFObjectHandle> all = pdf.getAllPages();
        std::map<size_t, QList<PdfTextLayerWord>> words; // by page, in page order
        for (const PdfTextLayerPage& page : pages) {
            if (page.index >= 0 && size_t(page.index) < all.size())
                words[size_t(page.index)] += page.words;
        }
        const std::vector<PdfPageStamper::Resource> resources = {
            {"/Font", PdfTextLayer::fontName, helveticaFont(pdf)}};
        PdfPageStamper stamper(pdf);
        int done = 0;
        for (const auto& [index, pageWords] : words) {
            const std::string layer = PdfTextLayer::content(pageWords, PdfPageFrame::of(all[index]));
            if (!layer.empty()) {
                stamper.stamp(all[index], layer, resources);
                // The input's streams are written as they are (below); the layer's own is
                // compressed here.
                QPDFObjectHandle page = all[index];
                QPDFObjectHandle contents = page.getKey("/Contents");
                if (contents.getDict().getKey("/Filter").isNull()) {
                    const std::shared_ptr<Buffer> data = contents.getRawStreamData();
                    const std::string plain(reinterpret_cast<const char*>(data->getBuffer()),
                                            data->getSize());
                    contents.replaceStreamData(PdfPageTemplate::compressed(plain), name("/FlateDecode"),
                                               QPDFObjectHandle::newNull());
                }
            }
            pagesDone(++done, int(words.size()));
        }
        // Every stream of the input is written as it is, neither decoded nor compressed again: the
        // page images keep their bytes. The output keeps the input's encryption: it must read back.
        writePdf(
            pdf, outputPath, [](QPDFWriter& writer) { writer.setStreamDataMode(qpdf_s_preserve); },
            [&] { source.reset(); }, pdf.isEncrypted() ? inputPath : QString());
    });
    return outputPath;
}

QString PdfEngine::signatures(const QString& inputPath, const QString& outputPath,
                              const QList<PdfSignaturePlacement>& placements, const QByteArray& pngBytes) {
    std::unique_ptr<PdfSource> source = PdfSource::open(inputPath);
    const PdfPngImage image = PdfPngImage::decode(pngBytes);
    guarded(inputPath, [&] {
        QPDF& pdf = source->pdf();
        const int w = image.width, h = image.height;
        auto imageObject = [&](const std::string& data, const char* space) {
            QPDFObjectHandle stream = pdf.newStream();
            stream.replaceStreamData(PdfPageTemplate::compressed(data), name("/FlateDecode"),
                                     QPDFObjectHandle::newNull());
            QPDFObjectHandle dict = stream.getDict();
            dict.replaceKey("/Type", name("/XObject"));
            dict.replaceKey("/Subtype", name("/Image"));
            dict.replaceKey("/Width", QPDFObjectHandle::newInteger(w));
            dict.replaceKey("/Height", QPDFObjectHandle::newInteger(h));
            dict.replaceKey("/ColorSpace", name(space));
            dict.replaceKey("/BitsPerComponent", QPDFObjectHandle::newInteger(8));
            return stream;
        };
        QPDFObjectHandle picture = imageObject(image.colour, "/DeviceRGB");
        if (image.hasAlpha)
            picture.getDict().replaceKey("/SMask", imageObject(image.opacity, "/DeviceGray"));

        const std::vector<QPDFObjectHandle> pages = pdf.getAllPages();
        std::map<size_t, std::string> marks; // page index -> its placements, in list order
        std::vector<size_t> order;
        for (const PdfSignaturePlacement& placement : placements) {
            if (placement.pageNumber < 1 || size_t(placement.pageNumber) > pages.size())
                continue;
            const size_t index = size_t(placement.pageNumber - 1);
            const PdfPageFrame frame = PdfPageFrame::of(pages[index]);
            const QRectF box = placement.boxOnPage(frame.width, frame.height);
            const auto n = &PdfPageFrame::number;
            if (!marks.count(index))
                order.push_back(index);
            // The box's top-left corner is given from the top; the image is drawn from its bottom.
            marks[index] += "q " + n(box.width()) + " 0 0 " + n(box.height()) + " " + n(box.x()) + " " +
                            n(frame.height - box.y() - box.height()) + " cm /PlivoraSig Do Q\n";
        }
        PdfPageStamper stamper(pdf);
        const std::vector<PdfPageStamper::Resource> resources = {{"/XObject", "/PlivoraSig", picture}};
        for (size_t i = 0; i < order.size(); ++i) {
            const PdfPageFrame frame = PdfPageFrame::of(pages[order[i]]);
            stamper.stamp(pages[order[i]], "q\n" + frame.userCm() + marks[order[i]] + "Q\n", resources);
            pagesDone(int(i + 1), int(order.size()));
        }
        writePdf(
            pdf, outputPath, {}, [&] { source.reset(); }, pdf.isEncrypted() ? inputPath : QString());
    });
    return outputPath;
}
