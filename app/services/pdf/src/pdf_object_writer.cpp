/*
 * Writes a PDF by following references from the catalog. number gives an object its output number
 * when it is first met and queues it; writeObject writes a queued object, and the references
 * inside it lengthen the queue until nothing new is reached. The offset of each object is noted on
 * the way and becomes the cross-reference table at the end. Text and stream data share one Output,
 * whose count of bytes those offsets rely on, so nothing may reach the next pipeline around it.
 */
#include "pdf_object_writer.h"

#include <QRandomGenerator>

#include <qpdf/QPDFExc.hh>

#include <cstdio>
#include <unordered_map>
#include <utility>
#include <vector>

namespace {

// The output with its position, through a buffer of 256 KB, stream data too: the library pipes a
// stream's data in pieces of some kilobytes, and a system call for each piece cost 40 % of a merge
// of scans.
class Output : public Pipeline {
public:
    explicit Output(Pipeline& next) : Pipeline("plivora object writer", &next) { m_buffer.reserve(capacity); }

    void write(unsigned char const* data, size_t length) override {
        // Flushing what is buffered before the new piece keeps the bytes in order. With 200 KB
        // held, a piece of 100 KB would pass 256 KB: the 200 KB go out and the piece is buffered.
        // A piece of 256 KB or more finds the buffer empty and goes straight on.
        if (m_buffer.size() + length > capacity)
            flush();
        if (length >= capacity) {
            getNext()->write(data, length);
            m_written += (long long)length;
            return;
        }
        m_buffer.append(reinterpret_cast<const char*>(data), length);
    }
    // pipeStreamData finishes its pipeline after each stream: the output goes on.
    void finish() override {}

    // The size is checked only on this call, so text appended through the reference may outgrow
    // the capacity until the next one; long loops should call it again. The reference itself stays
    // valid across a flush.
    std::string& text() {
        if (m_buffer.size() >= capacity)
            flush();
        return m_buffer;
    }
    // Counts buffered bytes as written, so an offset is exact without a flush. It starts at 0,
    // which is right only if the output begins with this writer's first byte.
    long long position() const { return m_written + (long long)m_buffer.size(); }
    void flush() {
        if (m_buffer.empty())
            return;
        getNext()->write(reinterpret_cast<const unsigned char*>(m_buffer.data()), m_buffer.size());
        m_written += m_buffer.size();
        m_buffer.clear();
    }

private:
    static constexpr size_t capacity = 256 * 1024;
    std::string m_buffer;
    long long m_written = 0;
};

class Writer {
public:
    Writer(Pipeline& next, const std::function<std::string(int)>& source) : m_out(next), m_source(source) {}

    void write(QPDF& pdf, const std::string& version, const std::function<void(int)>& progress) {
        // The second line, a comment with four bytes above 127, marks the file as binary for the
        // programs that transfer it.
        m_out.text() += "%PDF-" + version + "\n%\xbf\xf7\xa2\xfe\n";
        // The queue is empty here, so the catalog becomes object 1 and the loop starts from it.
        const int root = number(pdf.getRoot());
        int reported = -1;
        // By index, with the size read again each time, because writeObject appends to m_order and
        // may move its elements. The handle is passed by value for the same reason.
        for (size_t i = 0; i < m_order.size(); ++i) {
            writeObject(m_order[i].first, m_order[i].second);
            // The queue still grows, so the figure can fall: 1 of 2 is 50 %, then 2 of 10 is 20 %.
            // Only a rise is reported, and 100 is kept for after the last flush.
            const int percent = int(100 * (i + 1) / m_order.size());
            if (progress && percent > reported && percent < 100) {
                reported = percent;
                progress(percent);
            }
        }
        // Taken before "xref" is appended, as startxref must give the offset of that very word.
        const long long table = m_out.position();
        std::string& text = m_out.text();
        // One more than the offsets held: entry 0, the head of the free list, is written here and
        // has no place in m_offsets.
        text += "xref\n0 " + std::to_string(m_offsets.size() + 1) + "\n0000000000 65535 f \n";
        char entry[32];
        for (long long offset : m_offsets) {
            // Readers find an entry by multiplication, so each must be exactly 20 bytes, the space
            // before the line feed included: offset 1234 gives "0000001234 00000 n " and the line
            // feed.
            std::snprintf(entry, sizeof entry, "%010lld 00000 n \n", offset);
            m_out.text() += entry;
        }
        std::string id;
        for (int i = 0; i < 16; ++i) {
            std::snprintf(entry, sizeof entry, "%02x", unsigned(QRandomGenerator::global()->bounded(256)));
            id += entry;
        }
        m_out.text() += "trailer\n<< /Size " + std::to_string(m_offsets.size() + 1) + " /Root " +
                        std::to_string(root) + " 0 R /ID [<" + id + "><" + id + ">] >>\nstartxref\n" +
                        std::to_string(table) + "\n%%EOF\n";
        // Sends the last bytes on, but does not finish the next pipeline, which stays with the
        // caller.
        m_out.flush();
        if (progress)
            progress(100);
    }

private:
    static unsigned long long key(QPDFObjGen og) {
        // Number in the high half, generation in the low half. The casts to unsigned keep a
        // negative value from spreading its sign over the other half.
        return (unsigned long long)(unsigned)og.getObj() << 32 | (unsigned)og.getGen();
    }

    // The output's number of an indirect object, given when it is first reached.
    int number(QPDFObjectHandle object) {
        // The number is given before the object is written, which ends cycles: a page that names
        // its parent, which names the page, finds both already numbered. The offset stays 0 until
        // writeObject fills it in.
        auto [at, added] = m_numbers.try_emplace(key(object.getObjGen()), 0);
        if (added) {
            m_offsets.push_back(0);
            at->second = int(m_offsets.size());
            m_order.emplace_back(at->second, object);
        }
        return at->second;
    }

    // A value inside another: an indirect object by reference, unless it is the one written (`own`).
    void value(QPDFObjectHandle object, std::string& text, bool own = false) {
        // The object being written is itself indirect; without `own` its body would be a reference
        // to itself.
        if (object.isIndirect() && !own) {
            text += std::to_string(number(object));
            text += " 0 R";
            return;
        }
        switch (object.getTypeCode()) {
        case ot_array: {
            text += '[';
            bool first = true;
            for (QPDFObjectHandle item : object.aitems()) {
                if (!first)
                    text += ' ';
                first = false;
                value(item, text);
            }
            text += ']';
            break;
        }
        case ot_dictionary:
            dictionary(object, text, nullptr);
            break;
        case ot_null:
            text += "null";
            break;
        case ot_boolean:
            text += object.getBoolValue() ? "true" : "false";
            break;
        case ot_integer:
            text += std::to_string(object.getIntValue());
            break;
        case ot_real:
            // The number's text as the document holds it, so nothing is lost in a conversion to
            // double and back.
            text += object.getRealValue();
            break;
        case ot_name:
            text += PdfObjectWriter::name(object.getName());
            break;
        default: // strings (literal or hexadecimal, escaped), and nothing else stands in a document
            text += object.unparse();
            break;
        }
    }

    // Entries whose value is null are left out, as the format reads them.
    void dictionary(QPDFObjectHandle object, std::string& text, const std::string* length) {
        text += "<<";
        for (auto& [key, item] : object.ditems()) {
            // With `length` given, the stored /Length gives way to the new reference. An entry
            // skipped here never reaches number, so its object is not queued on its account.
            if ((length && key == "/Length") || item.isNull())
                continue;
            text += ' ';
            text += PdfObjectWriter::name(key);
            text += ' ';
            value(item, text);
        }
        if (length) {
            text += " /Length ";
            text += *length;
        }
        text += " >>";
    }

    void writeObject(int id, QPDFObjectHandle object) {
        // Noted before "N 0 obj" is appended; a flush inside text() moves bytes from the buffer to
        // the count and leaves the position unchanged.
        m_offsets[size_t(id - 1)] = m_out.position();
        std::string& text = m_out.text();
        text += std::to_string(id);
        text += " 0 obj\n";
        if (!object.isStream()) {
            value(object, text, true);
            text += "\nendobj\n";
            return;
        }
        // The length is known once the data is written: an object of its own, right after.
        m_offsets.push_back(0);
        // This number is never queued in m_order, since the object is written below. It is kept in
        // a variable because writing the dictionary may hand out further numbers.
        const int lengthId = int(m_offsets.size());
        const std::string length = std::to_string(lengthId) + " 0 R";
        dictionary(object.getDict(), text, &length);
        text += "\nstream\n";
        const long long start = m_out.position();
        bool piped = false;
        try {
            bool filtered = false;
            // No encoding flags and no decoding: the data passes as stored, so the /Filter copied
            // with the dictionary still describes it.
            piped = object.pipeStreamData(&m_out, &filtered, 0, qpdf_dl_none, true, false);
        } catch (const QPDFExc&) {
            // QPDFExc is also a runtime_error; caught first, it keeps its own file and position
            // instead of being wrapped below.
            throw;
        } catch (const std::runtime_error& e) {
            fail(object, e.what());
        }
        if (!piped)
            fail(object, "stream data not readable");
        // Measured before the line feed that precedes "endstream", which is not part of the data:
        // from 1000 to 1500 the length is 500.
        const long long bytes = m_out.position() - start;
        std::string& after = m_out.text();
        after += "\nendstream\nendobj\n";
        // `after` is the buffer itself, so the position already includes the "endobj" just
        // appended and points at the length object.
        m_offsets[size_t(lengthId - 1)] = m_out.position();
        after += std::to_string(lengthId) + " 0 obj\n" + std::to_string(bytes) + "\nendobj\n";
    }

    [[noreturn]] void fail(QPDFObjectHandle object, const std::string& what) {
        // The id passed on is the object's number in the source document, not the one given in the
        // output.
        throw QPDFExc(qpdf_e_damaged_pdf, m_source ? m_source(object.getObjectID()) : std::string(), "", 0,
                      what);
    }

    Output m_out;
    // A reference, so the function must outlive the Writer; PdfObjectWriter::write ensures it by
    // keeping the Writer local.
    const std::function<std::string(int)>& m_source;
    std::unordered_map<unsigned long long, int> m_numbers;
    std::vector<std::pair<int, QPDFObjectHandle>> m_order; // in the order reached
    std::vector<long long> m_offsets;                      // by output number - 1
};

} // namespace

std::string PdfObjectWriter::name(const std::string& name) {
    static const char* const hex = "0123456789abcdef";
    std::string written;
    written.reserve(name.size());
    for (size_t i = 0; i < name.size(); ++i) {
        const unsigned char c = (unsigned char)name[i];
        // The slash at index 0 opens the name and stays, a later one is escaped: "/a/b" gives
        // "/a#2fb" and "/A B" gives "/A#20B". Bytes from 127 up are escaped one by one.
        const bool plain = c > 32 && c < 127 && c != '#' && c != '(' && c != ')' && c != '<' && c != '>' &&
                           c != '[' && c != ']' && c != '{' && c != '}' && c != '%' && (c != '/' || i == 0);
        if (plain) {
            written += char(c);
        } else {
            written += '#';
            written += hex[c >> 4];
            written += hex[c & 15];
        }
    }
    return written;
}

void PdfObjectWriter::write(QPDF& pdf, Pipeline& output, const std::string& version,
                            const std::function<std::string(int)>& source,
                            const std::function<void(int)>& progress) {
    Writer writer(output, source);
    writer.write(pdf, version, progress);
}
