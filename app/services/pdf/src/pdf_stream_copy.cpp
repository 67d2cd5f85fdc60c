/*
 * Decodes page content and copies values between qpdf documents. Content, one stream or an array
 * of them, is piped part after part into one pipeline under a size cap; that shared path feeds
 * both a scan for candidate names and a joined stream, deflated anew. The scan runs at once, but a
 * joined stream is filled only when its target is written, so the document holding the content
 * must live until then.
 */
#include "pdf_stream_copy.h"

#include <qpdf/Pl_Concatenate.hh>
#include <qpdf/Pl_Count.hh>
#include <qpdf/Pl_Flate.hh>
#include <qpdf/QPDFExc.hh>

#include <memory>
#include <stdexcept>

namespace {

bool isNameDelimiter(unsigned char c) {
    switch (c) {
    case ' ':
    case '\t':
    case '\r':
    case '\n':
    case '\f':
    case '\0':
    case '(':
    case ')':
    case '<':
    case '>':
    case '[':
    case ']':
    case '{':
    case '}':
    case '/':
    case '%':
        return true;
    default:
        return false;
    }
}

int hexValue(unsigned char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The end of a pipeline that collects name tokens, across the boundaries of the written pieces.
// Only names as long as the longest candidate are kept in progress: memory stays bounded
// whatever the content holds.
class NameCollector : public Pipeline {
public:
    // The candidates carry their leading "/", as m_name does; the set is held by reference and
    // must outlive the collector.
    explicit NameCollector(const std::set<std::string>& candidates)
        : Pipeline("plivora names", nullptr), m_candidates(candidates) {
        for (const std::string& name : candidates)
            m_longest = std::max(m_longest, name.size());
    }

    void write(unsigned char const* data, size_t length) override {
        for (size_t i = 0; i < length; ++i)
            take(data[i]);
    }
    // A name that runs to the last byte has no delimiter after it: only this call records it.
    void finish() override { end(); }

    std::set<std::string> found;

private:
    void end() {
        flushEscape();
        if (m_inName && !m_tooLong && m_candidates.count(m_name))
            found.insert(m_name);
        m_inName = false;
    }
    // Without the flag a long name would match by its start: with /F1 as the longest candidate,
    // /F12 would pass for /F1.
    void append(char c) {
        if (m_name.size() >= m_longest)
            m_tooLong = true;
        else
            m_name += c;
    }
    // A "#" not followed by two hexadecimal digits stands for itself, with what was read after it.
    void flushEscape() {
        if (m_escape >= 1)
            append('#');
        if (m_escape == 2)
            append(m_pendingDigit);
        m_escape = 0;
    }
    // In "/A#42" the "#" sets m_escape to 1, "4" is held, and "2" appends 4 * 16 + 2 = 66, "B":
    // the name is /AB. In "/A#4G" the G is no digit, so flushEscape puts "#4" back and G is then
    // taken as usual. An escaped delimiter such as #20 stays in the name.
    void take(unsigned char c) {
        const int value = hexValue(c);
        if (m_escape == 1 && value >= 0) {
            m_escaped = value;
            m_pendingDigit = char(c);
            m_escape = 2;
            return;
        }
        if (m_escape == 2 && value >= 0) {
            append(char(m_escaped * 16 + value));
            m_escape = 0;
            return;
        }
        flushEscape();
        if (m_inName && !isNameDelimiter(c)) {
            if (c == '#')
                m_escape = 1;
            else
                append(char(c));
            return;
        }
        end();
        if (c == '/') {
            m_inName = true;
            m_tooLong = false;
            m_name.assign(1, '/');
        }
    }

    const std::set<std::string>& m_candidates;
    size_t m_longest = 0;
    bool m_inName = false;
    bool m_tooLong = false;
    std::string m_name;
    int m_escape = 0; // 0: none; 1: "#" read; 2: "#x" read
    int m_escaped = 0;
    char m_pendingDigit = 0;
};

// Passes the bytes on, and throws once more than `limit` have come.
class SizeLimit : public Pipeline {
public:
    SizeLimit(Pipeline* next, long long limit) : Pipeline("plivora size limit", next), m_left(limit) {}
    void write(unsigned char const* data, size_t length) override {
        m_left -= (long long)length;
        if (m_left < 0)
            throw std::runtime_error("page content too large once decoded");
        getNext()->write(data, length);
    }
    void finish() override { getNext()->finish(); }

private:
    long long m_left;
};

class JoinedContents : public QPDFObjectHandle::StreamDataProvider {
public:
    explicit JoinedContents(QPDFObjectHandle contents) : m_contents(contents) {}
    void provideStreamData(QPDFObjGen const&, Pipeline* pipeline) override {
        Pl_Flate flate("plivora deflate", pipeline, Pl_Flate::a_deflate);
        try {
            PdfStreamCopy::pipeContents(m_contents, flate);
        } catch (const std::runtime_error& e) {
            // QPDFExc is itself a runtime_error and carries its own code and file, so it goes on
            // unchanged; plain ones, the size limit's included, are turned into one.
            if (dynamic_cast<const QPDFExc*>(&e))
                throw;
            // A part that does not decode: the source is damaged, and the error names it.
            QPDF* source = m_contents.getOwningQPDF();
            throw QPDFExc(qpdf_e_damaged_pdf, source ? source->getFilename() : std::string(), "", 0,
                          e.what());
        }
        // pipeContents leaves its pipeline open: without this the deflated data would lack its
        // end.
        flate.finish();
    }

private:
    QPDFObjectHandle m_contents;
};

} // namespace

void PdfStreamCopy::pipeContents(QPDFObjectHandle contents, Pipeline& pipeline) {
    SizeLimit limit(&pipeline, maxDecodedContent);
    Pl_Count count("plivora count", &limit);
    auto part = [&](QPDFObjectHandle stream) {
        if (!stream.isStream())
            return;
        // Without a newline, "Q" ending one part and "q" starting the next would read as "Qq". The
        // count sits before the limit, so these newlines use it up too.
        if (count.getCount() > 0) {
            unsigned char newline = '\n';
            count.write(&newline, 1);
        }
        // pipeStreamData finishes its pipeline after each part; the concatenation keeps it open.
        Pl_Concatenate keepOpen("plivora part", &count);
        // Lossy filters such as DCTDecode are not undone at this level, and the call then returns
        // false.
        if (!stream.pipeStreamData(&keepOpen, 0, qpdf_dl_specialized, false, false))
            throw std::runtime_error("content stream not decodable");
    };
    if (contents.isArray()) {
        const int n = contents.getArrayNItems();
        for (int i = 0; i < n; ++i)
            part(contents.getArrayItem(i));
    } else {
        part(contents);
    }
}

std::set<std::string> PdfStreamCopy::namesUsed(QPDFObjectHandle contents,
                                               const std::set<std::string>& candidates) {
    NameCollector collector(candidates);
    // With no candidates nothing is decoded, so damaged content throws nothing here.
    if (!candidates.empty()) {
        pipeContents(contents, collector);
        collector.finish();
    }
    return collector.found;
}

QPDFObjectHandle PdfStreamCopy::joinedContents(QPDF& target, QPDFObjectHandle contents) {
    QPDFObjectHandle stream = target.newStream();
    // The filter named here must match what the provider writes, which is deflated data.
    stream.replaceStreamData(std::make_shared<JoinedContents>(contents),
                             QPDFObjectHandle::newName("/FlateDecode"), QPDFObjectHandle::newNull());
    return stream;
}

QPDFObjectHandle PdfStreamCopy::twin(QPDFObjectHandle stream) {
    // The library's own stream copy shares the data (read when written) instead of copying it.
    return stream.copyStream();
}

QPDFObjectHandle PdfStreamCopy::copyValue(QPDF& target, QPDFObjectHandle value) {
    // Tested first, because isDictionary() and isArray() look through a reference. Stopping here
    // also ends the recursion where objects point back at each other.
    if (value.isIndirect())
        return value.getOwningQPDF() == &target ? value : target.copyForeignObject(value);
    if (value.isDictionary()) {
        QPDFObjectHandle copy = QPDFObjectHandle::newDictionary();
        // A direct container may hold references into the source, so it is rebuilt entry by entry
        // instead of copied as it stands.
        for (const std::string& key : value.getKeys())
            copy.replaceKey(key, copyValue(target, value.getKey(key)));
        return copy;
    }
    if (value.isArray()) {
        QPDFObjectHandle copy = QPDFObjectHandle::newArray();
        const int n = value.getArrayNItems();
        for (int i = 0; i < n; ++i)
            copy.appendItem(copyValue(target, value.getArrayItem(i)));
        return copy;
    }
    return value.shallowCopy();
}
