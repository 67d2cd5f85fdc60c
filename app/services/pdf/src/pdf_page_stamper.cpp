/*
 * Puts a mark over a page by rebuilding the page's content: the old drawing becomes a form, and a
 * new short stream draws that form and then the mark. The form has to be built before the page's
 * resources and contents are replaced, because it is made from both. Two maps kept for the life of
 * the stamper let pages with the same content share forms and mark streams.
 */
#include "pdf_page_stamper.h"

#include "pdf_page_frame.h"
#include "pdf_stream_copy.h"

#include <qpdf/QPDFPageObjectHelper.hh>

namespace {

QPDFObjectHandle mediaBoxOf(QPDFObjectHandle page) {
    QPDFObjectHandle box = QPDFPageObjectHelper(page).getAttribute("/MediaBox", false);
    if (box.isRectangle())
        return box.shallowCopy();
    return QPDFObjectHandle::newArray(QPDFObjectHandle::Rectangle(0, 0, 612, 792));
}

} // namespace

QPDFObjectHandle PdfPageStamper::pageForm(QPDFObjectHandle page) {
    QPDFObjectHandle contents = page.getKey("/Contents");
    QPDFObjectHandle resources = QPDFPageObjectHelper(page).getAttribute("/Resources", false);
    if (!resources.isDictionary())
        resources = QPDFObjectHandle::newDictionary();
    const bool single = contents.isStream();
    if (!single && !(contents.isArray() && contents.getArrayNItems() > 0))
        return QPDFObjectHandle::newNull(); // nothing drawn by the page itself

    QPDFObjectHandle form;
    if (single) {
        auto known = m_forms.find(contents.getObjGen());
        if (known == m_forms.end()) {
            // The first page to use a stream gives up the stream itself: its dictionary is changed
            // in place below and its data stays as it is.
            form = contents;
            m_forms.emplace(contents.getObjGen(), std::make_pair(form, resources));
        } else if (known->second.second.isSameObjectAs(resources) && resources.isIndirect()) {
            // Reuse needs the very same indirect resources object, since the names in the stream
            // resolve through the form's single /Resources.
            return known->second.first; // another page drawing the same thing
        } else {
            // The same stream with other resources: writing them into the first form would change
            // what the earlier page draws.
            form = PdfStreamCopy::twin(contents);
        }
    } else {
        form = PdfStreamCopy::joinedContents(m_pdf, contents);
    }
    QPDFObjectHandle dict = form.getDict();
    dict.replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
    dict.replaceKey("/Subtype", QPDFObjectHandle::newName("/Form"));
    dict.replaceKey("/BBox", mediaBoxOf(page));
    dict.replaceKey("/Resources", resources);
    return form;
}

void PdfPageStamper::stamp(QPDFObjectHandle page, const std::string& mark,
                           const std::vector<Resource>& resources) {
    QPDFObjectHandle form = pageForm(page);
    QPDFObjectHandle ownResources = QPDFObjectHandle::newDictionary();
    auto add = [&](const std::string& category, const std::string& name, QPDFObjectHandle value) {
        QPDFObjectHandle group = ownResources.getKey(category);
        if (!group.isDictionary()) {
            group = QPDFObjectHandle::newDictionary();
            ownResources.replaceKey(category, group);
        }
        group.replaceKey(name, value);
    };
    std::string content;
    if (!form.isNull()) {
        add("/XObject", pageFormName, form);
        content = std::string("q ") + pageFormName + " Do Q\n";
    }
    // Added after the page's form, so a mark resource in /XObject under the form's own name would
    // replace it.
    for (const Resource& resource : resources)
        add(resource.category, resource.name, resource.value);
    content += mark;

    // The stream refers to resources by name, and each page resolves the names through its own
    // dictionary, so equal text can share one stream even when the forms behind it differ.
    QPDFObjectHandle& stream = m_marks[content];
    if (!stream.isInitialized() || stream.isNull())
        stream = m_pdf.newStream(content);
    // The inherited attributes that stay meaningful are pinned on the page first, since its own
    // resources now hide the inherited ones.
    QPDFPageObjectHelper helper(page);
    for (const char* key : {"/MediaBox", "/CropBox", "/Rotate"}) {
        if (!page.hasKey(key)) {
            QPDFObjectHandle inherited = helper.getAttribute(key, false);
            if (!inherited.isNull())
                page.replaceKey(key, inherited.shallowCopy());
        }
    }
    page.replaceKey("/Resources", ownResources);
    page.replaceKey("/Contents", stream);
}
