#pragma once

#include <qpdf/Pipeline.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <functional>
#include <string>

// Writes an unencrypted document (a merge's output) object by object, as its objects stand: what
// the catalog reaches, numbered anew in the order it is reached, each stream's data piped as it is
// stored (already compressed, or produced when written) straight into the output, its /Length an
// object of its own written after it. The library's writer first holds each stream in a buffer of
// its own (to learn its length), rewrites every object through a second numbering and packs them
// into compressed object streams: a third of a merge of text, and for scans most of the copying.
class PdfObjectWriter {
public:
    // `source` names the input that the data of the stream numbered `id` in `pdf` comes from (in
    // the error of a stream that cannot be read); `progress` is told the percent written.
    static void write(QPDF& pdf, Pipeline& output, const std::string& version,
                      const std::function<std::string(int id)>& source,
                      const std::function<void(int percent)>& progress);

    // A name as PDF writes it: "#xx" for the characters that cannot stand as they are.
    static std::string name(const std::string& name);
};
