#include "pdf_page_template.h"

#include <qpdf/Pl_Buffer.hh>
#include <qpdf/Pl_Flate.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include <map>

namespace {

QPDFObjectHandle indirectIn(QPDF& owner, QPDFObjectHandle value) {
    return value.isIndirect() ? value : owner.makeIndirectObject(value);
}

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

int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Every name token of a content stream (with its "#xx" escapes resolved). Names inside strings or
// inline image data are collected too; keeping a resource too many is harmless.
std::set<std::string> namesIn(const std::string& content) {
    std::set<std::string> names;
    const size_t size = content.size();
    for (size_t i = 0; i < size; ++i) {
        if (content[i] != '/')
            continue;
        std::string name = "/";
        size_t j = i + 1;
        while (j < size && !isNameDelimiter((unsigned char)content[j])) {
            if (content[j] == '#' && j + 2 < size && hexValue(content[j + 1]) >= 0 &&
                hexValue(content[j + 2]) >= 0) {
                name += char(hexValue(content[j + 1]) * 16 + hexValue(content[j + 2]));
                j += 3;
            } else {
                name += content[j++];
            }
        }
        names.insert(name);
        i = j - 1;
    }
    return names;
}

// Forms, patterns and Type 3 fonts without resources of their own draw with the page's: then
// nothing can be left out.
bool borrowsPageResources(QPDFObjectHandle value) {
    if (value.isStream())
        value = value.getDict();
    if (!value.isDictionary())
        return false;
    const bool drawsItself = value.getKey("/Subtype").isNameAndEquals("/Form") ||
                             value.getKey("/Subtype").isNameAndEquals("/Type3") ||
                             value.getKey("/PatternType").isNumber();
    return drawsItself && !value.getKey("/Resources").isDictionary();
}

} // namespace

std::string PdfPageTemplate::decodedContents(QPDFObjectHandle contents) {
    std::string data;
    auto append = [&](QPDFObjectHandle part) {
        if (!part.isStream())
            return;
        std::shared_ptr<Buffer> decoded = part.getStreamData(qpdf_dl_specialized);
        if (!data.empty())
            data += '\n';
        data.append(reinterpret_cast<const char*>(decoded->getBuffer()), decoded->getSize());
    };
    if (contents.isArray()) {
        for (auto& part : contents.aitems())
            append(part);
    } else {
        append(contents);
    }
    return data;
}

std::shared_ptr<Buffer> PdfPageTemplate::compressed(const std::string& data) {
    Pl_Buffer buffer("compressed");
    Pl_Flate flate("deflate", &buffer, Pl_Flate::a_deflate);
    flate.write(reinterpret_cast<const unsigned char*>(data.data()), data.size());
    flate.finish();
    return buffer.getBufferSharedPointer();
}

bool PdfPageTemplate::resourcesShared(const std::vector<QPDFObjectHandle>& pages) {
    std::set<QPDFObjGen> seen;
    auto claim = [&](QPDFObjectHandle value) {
        if (!value.isIndirect())
            return false;
        return !seen.insert(value.getObjGen()).second;
    };
    for (auto page : pages) {
        QPDFObjectHandle own = page.getKey("/Resources");
        if (!own.isDictionary()) {
            if (QPDFPageObjectHelper(page).getAttribute("/Resources", false).isDictionary())
                return true; // inherited from the page tree
            continue;
        }
        if (claim(own))
            return true;
        for (auto& [key, value] : own.ditems()) {
            if (value.isDictionary() && claim(value))
                return true;
        }
    }
    return false;
}

QPDFObjectHandle PdfPageTemplate::keepUsed(QPDFObjectHandle resources, const std::string& content) {
    static const std::set<std::string> categories = {"/Font",    "/XObject", "/ExtGState", "/ColorSpace",
                                                     "/Pattern", "/Shading", "/Properties"};
    const std::set<std::string> names = namesIn(content);
    QPDFObjectHandle kept = QPDFObjectHandle::newDictionary();
    for (auto& [key, value] : resources.ditems()) {
        if (!categories.count(key) || !value.isDictionary()) {
            kept.replaceKey(key, value);
            continue;
        }
        QPDFObjectHandle category = QPDFObjectHandle::newDictionary();
        for (auto& [name, item] : value.ditems()) {
            if (borrowsPageResources(item))
                return resources;
            if (names.count(name))
                category.replaceKey(name, item);
        }
        kept.replaceKey(key, category);
    }
    return kept;
}

QPDFObjectHandle PdfPageTemplate::shared(const std::string& key,
                                         const std::function<QPDFObjectHandle()>& make) {
    QPDFObjectHandle& value = m_shared[key];
    if (!value.isInitialized())
        value = make();
    return value;
}

QPDFObjectHandle PdfPageTemplate::sharedName(const std::string& name) {
    return shared(name, [&] { return QPDFObjectHandle::newName(name); });
}

QPDFObjectHandle PdfPageTemplate::sharedBox(double llx, double lly, double urx, double ury) {
    const auto n = &PdfPageFrame::number;
    return shared("[" + n(llx) + " " + n(lly) + " " + n(urx) + " " + n(ury) + "]", [&] {
        return QPDFObjectHandle::newArray(
            std::vector<QPDFObjectHandle>{PdfPageFrame::numberObject(llx), PdfPageFrame::numberObject(lly),
                                          PdfPageFrame::numberObject(urx), PdfPageFrame::numberObject(ury)});
    });
}

QPDFObjectHandle PdfPageTemplate::formData(QPDFObjectHandle contents) {
    if (contents.isStream()) {
        QPDFObjectHandle copy = m_target.copyForeignObject(contents);
        if (m_claimed.insert(copy.getObjGen()).second)
            return copy;
        // The same content stream drawn by another page too: this template needs its own stream,
        // with the same encoded bytes.
        QPDFObjectHandle twin = m_target.newStream();
        QPDFObjectHandle dict = copy.getDict();
        twin.replaceStreamData(copy.getRawStreamData(), dict.getKey("/Filter"), dict.getKey("/DecodeParms"));
        m_claimed.insert(twin.getObjGen());
        return twin;
    }
    QPDFObjectHandle stream = m_target.newStream();
    if (contents.isArray() && contents.getArrayNItems() > 0) {
        stream.replaceStreamData(compressed(decodedContents(contents)),
                                 QPDFObjectHandle::newName("/FlateDecode"), QPDFObjectHandle::newNull());
    } else {
        stream.replaceStreamData("", QPDFObjectHandle::newNull(), QPDFObjectHandle::newNull());
    }
    m_claimed.insert(stream.getObjGen());
    return stream;
}

QPDFObjectHandle PdfPageTemplate::make(QPDFObjectHandle page, const PdfPageFrame& frame,
                                       bool onlyUsedResources) {
    QPDF& source = *page.getOwningQPDF();
    QPDFPageObjectHelper helper(page);
    QPDFObjectHandle contents = page.getKey("/Contents");

    QPDFObjectHandle resources = helper.getAttribute("/Resources", false);
    if (!resources.isDictionary())
        resources = QPDFObjectHandle::newDictionary();
    if (onlyUsedResources)
        resources = keepUsed(resources, decodedContents(contents));

    QPDFObjectHandle form = formData(contents);
    QPDFObjectHandle dict = form.getDict();
    dict.replaceKey("/Type", sharedName("/XObject"));
    dict.replaceKey("/Subtype", sharedName("/Form"));
    dict.replaceKey("/BBox", sharedBox(frame.llx, frame.lly, frame.urx, frame.ury));
    const PdfPageFrame::Matrix m = frame.toUser.inverted();
    if (!m.isIdentity()) {
        const auto n = &PdfPageFrame::number;
        const std::string key =
            "matrix " + n(m.a) + " " + n(m.b) + " " + n(m.c) + " " + n(m.d) + " " + n(m.e) + " " + n(m.f);
        dict.replaceKey("/Matrix", shared(key, [&] {
                            return QPDFObjectHandle::newArray(std::vector<QPDFObjectHandle>{
                                PdfPageFrame::numberObject(m.a), PdfPageFrame::numberObject(m.b),
                                PdfPageFrame::numberObject(m.c), PdfPageFrame::numberObject(m.d),
                                PdfPageFrame::numberObject(m.e), PdfPageFrame::numberObject(m.f)});
                        }));
    } else {
        dict.removeKey("/Matrix");
    }
    dict.replaceKey("/Resources", m_target.copyForeignObject(indirectIn(source, resources)));
    QPDFObjectHandle group = page.getKey("/Group");
    if (group.isDictionary())
        dict.replaceKey("/Group", m_target.copyForeignObject(indirectIn(source, group)));
    return form;
}
