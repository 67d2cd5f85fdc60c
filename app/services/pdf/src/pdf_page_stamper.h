#pragma once

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <map>
#include <string>
#include <utility>

// Draws marks of ours over the pages of a document. The page's own drawing becomes a form XObject
// (its content stream is reused, only its dictionary changes) drawn inside q/Q, so that no state
// of the page leaks into the mark, even with unbalanced q/Q, and none of the mark into the page.
class PdfPageStamper {
public:
    // A resource of the mark: its category ("/Font", "/XObject", "/ExtGState") and name.
    struct Resource {
        std::string category;
        std::string name;
        QPDFObjectHandle value;
    };

    explicit PdfPageStamper(QPDF& pdf) : m_pdf(pdf) {}

    // Appends `mark` (content in the page's user space) over the page's drawing.
    void stamp(QPDFObjectHandle page, const std::string& mark, const std::vector<Resource>& resources);

    // The name under which the page's own drawing is drawn.
    static constexpr const char* pageFormName = "/PlivoraPage";

private:
    QPDFObjectHandle pageForm(QPDFObjectHandle page);

    QPDF& m_pdf;
    // Content streams already turned into forms, with the resources they were given.
    std::map<QPDFObjGen, std::pair<QPDFObjectHandle, QPDFObjectHandle>> m_forms;
    // Identical marks share one content stream.
    std::map<std::string, QPDFObjectHandle> m_marks;
};
