#include "pdf_source.h"

#include "pdf/pdf_error.h"
#include "pdf/pdf_password_error.h"
#include "pdf_file_input.h"
#include "pdf_files.h"

#include <QFile>
#include <QRegularExpression>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <set>
#include <vector>

#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QUtil.hh>

std::string PdfSource::inputName(const QString& path) {
    return QFile::encodeName(path).toStdString(); // as PdfFileInput names it
}

namespace {

// The largest N of the "N G obj" headers in the bytes.
long long highestObjectNumber(const QByteArray& bytes) {
    auto space = [&](qsizetype i) { return i >= 0 && std::isspace((unsigned char)bytes.at(i)); };
    auto digit = [&](qsizetype i) { return i >= 0 && std::isdigit((unsigned char)bytes.at(i)); };
    long long highest = 0;
    for (qsizetype at = bytes.indexOf("obj"); at >= 0; at = bytes.indexOf("obj", at + 3)) {
        qsizetype i = at - 1;
        if (!space(i))
            continue;
        while (space(i))
            --i;
        if (!digit(i))
            continue;
        while (digit(i))
            --i;
        if (!space(i))
            continue;
        while (space(i))
            --i;
        const qsizetype end = i + 1;
        while (digit(i))
            --i;
        if (end - (i + 1) > 0 && end - (i + 1) < 11)
            highest = std::max(highest, bytes.mid(i + 1, end - (i + 1)).toLongLong());
    }
    return highest;
}

} // namespace

QByteArray PdfSource::withTrailerForCutFile(const QByteArray& bytes) {
    // A file that still ends with its trailer or cross-reference stream is damaged otherwise.
    const qsizetype lastEnd = bytes.lastIndexOf("endobj");
    if (lastEnd < 0)
        return {};
    const QByteArray tail = bytes.mid(lastEnd + 6);
    static const QRegularExpression objectStart(QStringLiteral("\\d+\\s+\\d+\\s+obj\\b"));
    if (tail.contains("startxref") || tail.contains("%%EOF") ||
        objectStart.match(QString::fromLatin1(tail)).hasMatch())
        return {}; // not cut there, or cut inside an object: objects may be missing
    // An encrypted file cannot be read without the trailer's /Encrypt and /ID.
    if (bytes.contains("/Encrypt"))
        return {};
    for (qsizetype at = bytes.indexOf("/Standard"); at >= 0; at = bytes.indexOf("/Standard", at + 1)) {
        const char next = at + 9 < bytes.size() ? bytes.at(at + 9) : ' ';
        if (!std::isalnum((unsigned char)next))
            return {}; // the standard security handler's dictionary (not /StandardEncoding)
    }
    const CatalogHeader catalog = lastCatalog(bytes);
    if (catalog.number < 0)
        return {};
    return bytes + "\ntrailer\n<< /Size " + QByteArray::number(highestObjectNumber(bytes) + 1) + " /Root " +
           QByteArray::number(catalog.number) + " " + QByteArray::number(catalog.generation) + " R >>\n";
}

PdfSource::CatalogHeader PdfSource::lastCatalog(const QByteArray& bytes) {
    // One pass over the bytes: the last "N G obj" header and the last "endobj" seen so far, and at
    // each "/Type /Catalog" whether it lies in that object (no "endobj" after its header, the
    // header at most 4 KiB before it). The last such object is the catalog. Literal strings (with
    // their nested parentheses and escapes), comments and stream data are passed over: a
    // "/Type /Catalog" inside a later object's string is not a catalog.
    auto space = [&](qsizetype i) { return std::isspace((unsigned char)bytes.at(i)) != 0; };
    auto digit = [&](qsizetype i) { return std::isdigit((unsigned char)bytes.at(i)) != 0; };
    const char* data = bytes.constData();
    const qsizetype size = bytes.size();
    CatalogHeader found;
    CatalogHeader header;
    qsizetype headerAt = -1, lastEndobj = -1;
    // The keyword "stream" follows its dictionary's ">>" (and spaces).
    auto afterDictionary = [&](qsizetype i) {
        while (--i >= 0 && space(i)) {
        }
        return i >= 0 && data[i] == '>';
    };
    int stringDepth = 0; // inside a literal string: its parentheses still open
    for (qsizetype at = 0; at + 3 <= size; ++at) {
        const char c = data[at];
        if (stringDepth > 0) {
            if (c == '\\')
                ++at; // the escaped character
            else if (c == '(')
                ++stringDepth;
            else if (c == ')')
                --stringDepth;
            continue;
        }
        if (c == '(') {
            stringDepth = 1;
        } else if (c == '%') {
            while (at < size && data[at] != '\r' && data[at] != '\n')
                ++at;
        } else if (c == 's' && at + 6 <= size && std::memcmp(data + at, "stream", 6) == 0 &&
                   (at + 6 == size || !std::isalnum((unsigned char)data[at + 6])) && afterDictionary(at)) {
            // Stream data may hold any bytes: on to its "endstream" (or the end of a cut file).
            const qsizetype end = bytes.indexOf("endstream", at + 6);
            if (end < 0)
                break;
            at = end + 8;
        } else if (c == 'o' && data[at + 1] == 'b' && data[at + 2] == 'j' &&
                   (at + 3 == size || !std::isalnum((unsigned char)data[at + 3]))) {
            if (at >= 3 && std::memcmp(data + at - 3, "end", 3) == 0) {
                lastEndobj = at;
                continue;
            }
            // "N G obj": digits, spaces, digits, spaces before "obj".
            qsizetype i = at - 1;
            const qsizetype genEnd = i;
            while (i >= 0 && space(i))
                --i;
            if (i == genEnd)
                continue;
            const qsizetype genLast = i;
            while (i >= 0 && digit(i))
                --i;
            if (i == genLast || i < 0 || !space(i) || genLast - i > 5)
                continue;
            const qsizetype generation = bytes.mid(i + 1, genLast - i).toLongLong();
            while (i >= 0 && space(i))
                --i;
            const qsizetype numLast = i;
            while (i >= 0 && digit(i))
                --i;
            if (i == numLast || numLast - i > 10)
                continue;
            header.number = bytes.mid(i + 1, numLast - i).toLongLong();
            header.generation = generation;
            headerAt = at;
        } else if (c == '/' && at + 8 <= size && std::memcmp(data + at, "/Catalog", 8) == 0 &&
                   (at + 8 == size || !std::isalnum((unsigned char)data[at + 8]))) {
            // "/Type" before it, spaces allowed between.
            qsizetype i = at - 1;
            while (i >= 0 && space(i))
                --i;
            if (i < 4 || std::memcmp(data + i - 4, "/Type", 5) != 0)
                continue;
            if (headerAt >= 0 && headerAt > lastEndobj && at - headerAt <= 4096)
                found = header;
        }
    }
    return found;
}

long long PdfSource::checkPageTree(QPDF& pdf) {
    // The library walks the page tree recursively: a tree deeper than any real one (or a loop)
    // would exhaust the stack there. It is walked here first, without recursion, and refused.
    // Each node of the tree is walked once; a node reached again is a loop or a shared subtree,
    // which no writer makes and which would multiply the pages.
    QPDFObjectHandle root = pdf.getRoot().getKey("/Pages");
    if (!root.isDictionary())
        return 0; // the library reports a missing page tree itself
    std::set<QPDFObjGen> seen;
    std::map<QPDFObjGen, int> pageUses;
    long long pages = 0;
    std::vector<std::pair<QPDFObjectHandle, int>> pending{{root, 0}};
    if (root.isIndirect())
        seen.insert(root.getObjGen());
    while (!pending.empty()) {
        auto [node, depth] = pending.back();
        pending.pop_back();
        QPDFObjectHandle kids = node.getKey("/Kids");
        if (!kids.isArray())
            continue;
        const int n = kids.getArrayNItems();
        for (int i = 0; i < n; ++i) {
            QPDFObjectHandle kid = kids.getArrayItem(i);
            if (!kid.isDictionary())
                continue; // something the library skips or repairs
            if (!kid.getKey("/Kids").isArray()) {
                // A page; the library copies one that stands more than once.
                if (kid.isIndirect() && ++pageUses[kid.getObjGen()] > maxPageRepeats)
                    throw Damaged();
                ++pages;
                continue;
            }
            if (depth + 1 > maxPageTreeDepth || (kid.isIndirect() && !seen.insert(kid.getObjGen()).second))
                throw Damaged();
            pending.emplace_back(kid, depth + 1);
        }
    }
    return pages;
}

long long PdfSource::claimedPages(const QString& path, long long cap) {
    try {
        QPDF pdf;
        pdf.setSuppressWarnings(true);
        pdf.processInputSource(std::make_shared<PdfFileInput>(path), nullptr);
        QPDFObjectHandle count = pdf.getRoot().getKey("/Pages").getKey("/Count");
        return count.isInteger() ? std::clamp<long long>(count.getIntValue(), 0, cap) : 0;
    } catch (...) {
        return 0;
    }
}

namespace {

std::function<void(long long)>& openedHook() {
    static std::function<void(long long)> hook;
    return hook;
}

} // namespace

namespace {

bool& keptUntilExit() {
    static bool kept = false;
    return kept;
}

// What is left to the system at the exit: reachable from here (never destroyed), so that a leak
// checker does not take it for a leak.
struct Kept {
    std::vector<std::unique_ptr<PdfSource>> sources;
    std::vector<std::unique_ptr<QPDF>> documents;
};

Kept& kept() {
    static Kept* const kept = new Kept;
    return *kept;
}

} // namespace

void PdfSource::setKeptUntilExit(bool kept) {
    keptUntilExit() = kept;
}

void PdfSource::close(std::unique_ptr<PdfSource> source) {
    if (!source)
        return;
    if (source->m_input)
        source->m_input->close();
    if (keptUntilExit())
        kept().sources.push_back(std::move(source));
}

void PdfSource::close(std::unique_ptr<QPDF> document) {
    if (document && keptUntilExit())
        kept().documents.push_back(std::move(document));
}

void PdfSource::setOpenedHook(std::function<void(long long pages)> hook) {
    openedHook() = std::move(hook);
}

std::unique_ptr<PdfSource> PdfSource::open(const QString& path, const std::optional<QString>& password) {
    return open(path, password, false);
}

std::unique_ptr<PdfSource> PdfSource::openFromFile(const QString& path) {
    return open(path, std::nullopt, false);
}

std::unique_ptr<PdfSource> PdfSource::openAgain(const QString& path) {
    return open(path, std::nullopt, true);
}

std::unique_ptr<PdfSource> PdfSource::openForPages(const QString& path, const PlainWalk& plainWalk,
                                                   long long* pages) {
    return open(path, std::nullopt, false, &plainWalk, pages);
}

long long PdfSource::countPages(const QString& path, const PlainWalk& plainWalk) {
    if (plainWalk && PdfFiles::looksLikePdf(PdfFiles::readStart(path, 1024))) {
        const long long walked = plainWalk(path);
        if (walked >= 0) {
            if (openedHook())
                openedHook()(walked);
            return walked;
        }
    }
    // Not vouched for: walked once more, with the library's checks and repairs.
    long long pages = 0;
    const std::unique_ptr<PdfSource> source = open(path, std::nullopt, false, nullptr, &pages);
    return pages;
}

std::unique_ptr<PdfSource> PdfSource::open(const QString& path, const std::optional<QString>& password,
                                           bool again, const PlainWalk* plainWalk, long long* pages) {
    // Every document reads from its file.
    std::unique_ptr<PdfSource> source(new PdfSource);
    long long walked = 0;
    source->m_path = path;
    if (!PdfFiles::looksLikePdf(PdfFiles::readStart(path, 1024)))
        throw PdfError(QStringLiteral("Le fichier %1 n’est pas un PDF.").arg(PdfFiles::quoted(path)));
    // The file is read as needed while the document is open (PdfFileInput: one buffer); only a cut
    // file that is repaired is read whole (the repair appends a trailer to its bytes).
    bool inMemory = false;
    auto tryOpen = [&](const char* secret) {
        auto pdf = std::make_unique<QPDF>();
        // Repairable damage is repaired silently; what cannot be repaired throws below.
        pdf->setSuppressWarnings(true);
        source->m_input.reset();
        if (!inMemory) {
            source->m_input = std::make_shared<PdfFileInput>(path);
            pdf->processInputSource(source->m_input, secret);
        } else {
            pdf->processMemoryFile(inputName(path).c_str(), source->m_bytes.constData(),
                                   size_t(source->m_bytes.size()), secret);
        }
        // Reading the page tree here turns a broken one into an opening error.
        if (!again) {
            walked = -1;
            if (plainWalk && *plainWalk && !inMemory && !pdf->anyWarnings())
                walked = (*plainWalk)(path);
            if (walked < 0) {
                walked = checkPageTree(*pdf);
                const long long listed = (long long)pdf->getAllPages().size();
                if (pages)
                    *pages = listed;
            } else if (pages) {
                *pages = walked;
            }
        }
        return pdf;
    };
    auto openWith = [&] {
        if (password) {
            const QByteArray secret = password->toUtf8();
            try {
                source->m_pdf = tryOpen(secret.constData());
                return;
            } catch (const QPDFExc& e) {
                if (e.getErrorCode() != qpdf_e_password)
                    throw;
            }
            // Up to AES-128 (revisions 2 to 4) a password is 8-bit, in PDFDocEncoding: the same text
            // typed is tried in that form too.
            std::string pdfDoc;
            if (QUtil::utf8_to_pdf_doc(secret.toStdString(), pdfDoc) && pdfDoc != secret.toStdString()) {
                try {
                    source->m_pdf = tryOpen(pdfDoc.c_str());
                    return;
                } catch (const QPDFExc& e) {
                    if (e.getErrorCode() != qpdf_e_password)
                        throw;
                }
            }
            // A document that opens without any password (restrictions only) has no password
            // to check: the given one is ignored, as for a document that is not encrypted.
            source->m_pdf = tryOpen(nullptr);
        } else {
            source->m_pdf = tryOpen(nullptr);
        }
    };
    try {
        try {
            openWith();
        } catch (const QPDFExc& e) {
            if (e.getErrorCode() == qpdf_e_password)
                throw;
            const QByteArray repaired = withTrailerForCutFile(PdfFiles::readWhole(path));
            if (repaired.isEmpty())
                throw;
            source->m_bytes = repaired;
            inMemory = true;
            openWith();
        }
    } catch (const QPDFExc& e) {
        if (e.getErrorCode() == qpdf_e_password)
            throw PdfPasswordError(password ? PdfPasswordError::wrongPasswordMessage()
                                            : PdfPasswordError::passwordNeededMessage());
        throw PdfError(PdfFiles::damagedMessage(path));
    } catch (const Damaged&) {
        throw PdfError(PdfFiles::damagedMessage(path));
    } catch (const PdfError&) {
        throw;
    } catch (const std::bad_alloc&) {
        throw PdfError(PdfFiles::memoryMessage());
    } catch (const std::exception&) {
        throw PdfError(PdfFiles::damagedMessage(path));
    }
    if (!again && openedHook())
        openedHook()(walked);
    return source;
}
