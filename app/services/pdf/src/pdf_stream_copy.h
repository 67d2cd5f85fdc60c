#pragma once

#include <qpdf/Pipeline.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <set>
#include <string>

// Streams whose bytes are produced when the document is written, not when it is built: the bytes
// of a source stay in its file until then, and a page's content array is decoded part by part
// straight into the compressor, never whole into memory. The source documents must stay open
// until the write ends.
class PdfStreamCopy {
public:
    // A new stream of `target` whose data is the page content `contents` (a stream or an array of
    // streams; parts joined by a newline), decoded and flate-compressed as it is written.
    static QPDFObjectHandle joinedContents(QPDF& target, QPDFObjectHandle contents);
    // A new stream in `stream`'s document with its encoded bytes and its dictionary (the bytes
    // shared, read as it is written).
    static QPDFObjectHandle twin(QPDFObjectHandle stream);
    // `value` (an object of another document, direct or indirect) in `target`: indirect objects
    // are copied as foreign objects, direct containers entry by entry. Unlike copying an indirect
    // handle made for the purpose, nothing new is added to the source (which would make it load
    // every object it has).
    static QPDFObjectHandle copyValue(QPDF& target, QPDFObjectHandle value);
    // No page content decodes to more than this (a page of text holds some kilobytes, a detailed
    // map some megabytes): a content array naming one small stream of spaces 128 times decoded to
    // 1 GB, and a merge spent 27 s of its 30 s decoding and compressing it.
    static constexpr long long maxDecodedContent = 256ll << 20;
    // Pipes the decoded page content (a stream or an array; parts joined by a newline) into
    // `pipeline`, without finishing it. Throws std::runtime_error when a part cannot be decoded or
    // the whole passes maxDecodedContent.
    static void pipeContents(QPDFObjectHandle contents, Pipeline& pipeline);
    // Of `candidates`, the names that the page content uses as name tokens (with "#xx" escapes
    // resolved), read part by part. Names inside strings or inline images count too: keeping a
    // resource too many is harmless.
    static std::set<std::string> namesUsed(QPDFObjectHandle contents,
                                           const std::set<std::string>& candidates);
};
