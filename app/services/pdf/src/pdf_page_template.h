#pragma once

#include "pdf_page_frame.h"

#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>

// Makes page templates in one target document: a form XObject holding what a source page draws
// (its content and resources, nothing else), upright, with its visible box at the origin.
// The source's compressed content bytes pass through untouched; only a page whose content is an
// array of streams is decoded, part by part as the output is written, to join the parts into one
// compressed stream. The source document must stay open until the target is written.
class PdfPageTemplate {
public:
    explicit PdfPageTemplate(QPDF& target) : m_target(target) {}

    // A page made again (a file merged with itself), or one that draws the same content stream
    // with the same resources and group in the same frame as a page made before, gets that page's
    // template: the same form, written once.
    // `onlyUsedResources` keeps, of resource dictionaries shared with other pages, only the
    // entries that the page's content names (a one-page output then holds what its page uses).
    QPDFObjectHandle make(QPDFObjectHandle page, const PdfPageFrame& frame, bool onlyUsedResources);

    // The page's content: its /Contents, or the one stream of a content array of one part (as
    // many writers make every page), which then passes through undecoded like a single stream.
    static QPDFObjectHandle contentsOf(QPDFObjectHandle page);
    // Reads (parses) the objects of `source` that the templates of its pages copy: each page's
    // content streams and its resources, a few levels down. Copying them afterwards finds them
    // read; the reading can be done on another thread before the copy starts.
    static void readAhead(QPDF& source);
    // Flate-compressed bytes.
    static std::shared_ptr<Buffer> compressed(const std::string& data);
    // True when some resource dictionary of these pages (or one of its categories) is shared by
    // several pages or inherited from the page tree.
    static bool resourcesShared(const std::vector<QPDFObjectHandle>& pages);

    // One direct object for every use of the same value (a name, a box): in a merge of thousands of
    // pages, each template and page would otherwise hold its own copies. Only values that nothing
    // changes afterwards are shared.
    QPDFObjectHandle shared(const std::string& key, const std::function<QPDFObjectHandle()>& make);
    QPDFObjectHandle sharedName(const std::string& name);
    QPDFObjectHandle sharedBox(double llx, double lly, double urx, double ury);

private:
    QPDFObjectHandle formData(QPDFObjectHandle contents);
    static QPDFObjectHandle keepUsed(QPDFObjectHandle resources, QPDFObjectHandle contents);

    QPDF& m_target;
    std::set<QPDFObjGen> m_claimed;
    std::map<std::string, QPDFObjectHandle> m_forms; // see make()
    std::map<std::string, QPDFObjectHandle> m_shared;
};
