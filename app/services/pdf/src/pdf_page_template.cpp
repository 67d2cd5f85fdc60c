/*
 * Turns source pages into form XObjects of a target document and avoids writing the same thing
 * twice. A page is first looked up by its identity and by that of its content, resources and
 * group; only a miss goes on to trim the resources, obtain a stream in the target and fill in its
 * dictionary. Finished forms, streams already taken and small shared values are remembered per
 * target, so one instance should serve a whole merge. Separate helpers read a source's objects in
 * advance and tell whether pages share resources.
 */
#include "pdf_page_template.h"

#include "pdf_stream_copy.h"

#include <qpdf/Pl_Buffer.hh>
#include <qpdf/Pl_Flate.hh>

#include <qpdf/QPDFPageObjectHelper.hh>

#include <map>
#include <string>
#include <vector>

namespace {

// Forms, patterns and Type 3 fonts without resources of their own draw with the page's: then
// nothing can be left out.
bool borrowsPageResources(QPDFObjectHandle value) {
    if (value.isStream())
        value = value.getDict();
    if (!value.isDictionary())
        return false;
    // The /Subtype covers forms and Type 3 fonts; patterns are recognised by /PatternType instead.
    const bool drawsItself = value.getKey("/Subtype").isNameAndEquals("/Form") ||
                             value.getKey("/Subtype").isNameAndEquals("/Type3") ||
                             value.getKey("/PatternType").isNumber();
    return drawsItself && !value.getKey("/Resources").isDictionary();
}

} // namespace

std::shared_ptr<Buffer> PdfPageTemplate::compressed(const std::string& data) {
    Pl_Buffer buffer("compressed");
    Pl_Flate flate("deflate", &buffer, Pl_Flate::a_deflate);
    flate.write(reinterpret_cast<const unsigned char*>(data.data()), data.size());
    // Flushes the last compressed bytes and completes the buffer, which can only be fetched after
    // that.
    flate.finish();
    return buffer.getBufferSharedPointer();
}

QPDFObjectHandle PdfPageTemplate::contentsOf(QPDFObjectHandle page) {
    QPDFObjectHandle contents = page.getKey("/Contents");
    if (contents.isArray() && contents.getArrayNItems() == 1 && contents.getArrayItem(0).isStream())
        return contents.getArrayItem(0);
    return contents;
}

void PdfPageTemplate::readAhead(QPDF& source) {
    std::set<QPDFObjGen> seen;
    // Depth-first, without recursion, at most three levels below a page's resources (a font, its
    // descriptor, its font file): what lies deeper is rare and read when copied.
    std::vector<std::pair<QPDFObjectHandle, int>> pending;
    auto visit = [&](QPDFObjectHandle value, int depth) {
        // The set spans all pages, so a font used by a thousand pages is walked once, and
        // reference cycles end here. Direct values have no identity and are limited by depth
        // alone.
        if (value.isIndirect() && !seen.insert(value.getObjGen()).second)
            return;
        if (value.isStream())
            value = value.getDict(); // its dictionary read (the data stays in the file)
        // A value at depth 3 is itself read, but its entries are not visited. Content streams are
        // passed in at 3 for that reason: nothing below their dictionary is wanted.
        if (depth < 3 && (value.isDictionary() || value.isArray()))
            pending.emplace_back(value, depth + 1);
    };
    for (QPDFObjectHandle page : source.getAllPages()) {
        QPDFObjectHandle contents = contentsOf(page);
        if (contents.isArray()) {
            for (const QPDFObjectHandle& part : contents.getArrayAsVector())
                visit(part, 3);
        } else {
            visit(contents, 3);
        }
        visit(QPDFPageObjectHelper(page).getAttribute("/Resources", false), 0);
        while (!pending.empty()) {
            auto [value, depth] = pending.back();
            pending.pop_back();
            if (value.isArray()) {
                for (const QPDFObjectHandle& item : value.getArrayAsVector())
                    visit(item, depth);
            } else {
                for (auto& [key, item] : value.ditems()) {
                    // /Parent points back up a tree and would lead the walk away from what the
                    // page draws with.
                    if (key != "/Parent")
                        visit(item, depth);
                }
            }
        }
    }
}

bool PdfPageTemplate::resourcesShared(const std::vector<QPDFObjectHandle>& pages) {
    std::set<QPDFObjGen> seen;
    auto claim = [&](QPDFObjectHandle value) {
        // A direct value belongs to the one object that holds it, so it cannot be shared.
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
        // Pages with separate resource dictionaries can still share a category: if two of them
        // both point to the same indirect /Font dictionary, the answer is true.
        for (auto& [key, value] : own.ditems()) {
            if (value.isDictionary() && claim(value))
                return true;
        }
    }
    return false;
}

// Builds a reduced copy and leaves the source's dictionaries alone, since other pages may use
// them. With fonts /F1 and /F2 and a content that names only /F1, the copy's /Font holds just /F1.
// One entry that borrows the page's resources gives back the full dictionary, because the names it
// uses do not appear in the page's content.
QPDFObjectHandle PdfPageTemplate::keepUsed(QPDFObjectHandle resources, QPDFObjectHandle contents) {
    static const std::set<std::string> categories = {"/Font",    "/XObject", "/ExtGState", "/ColorSpace",
                                                     "/Pattern", "/Shading", "/Properties"};
    // Only the names that the resources define are looked for in the content.
    std::set<std::string> candidates;
    for (auto& [key, value] : resources.ditems()) {
        if (!categories.count(key) || !value.isDictionary())
            continue;
        for (auto& [name, item] : value.ditems()) {
            if (borrowsPageResources(item))
                return resources;
            candidates.insert(name);
        }
    }
    // Names are pooled over the categories: /A used as a font also keeps an XObject called /A.
    // That can keep too much, but does not drop an entry whose name was found.
    const std::set<std::string> names = PdfStreamCopy::namesUsed(contents, candidates);
    QPDFObjectHandle kept = QPDFObjectHandle::newDictionary();
    for (auto& [key, value] : resources.ditems()) {
        // Entries outside the listed categories are not looked up by the names searched for, so
        // they are kept whole.
        if (!categories.count(key) || !value.isDictionary()) {
            kept.replaceKey(key, value);
            continue;
        }
        QPDFObjectHandle category = QPDFObjectHandle::newDictionary();
        for (auto& [name, item] : value.ditems()) {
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
    // A new map entry holds an uninitialised handle, which marks a value still to be made.
    if (!value.isInitialized())
        value = make();
    return value;
}

QPDFObjectHandle PdfPageTemplate::sharedName(const std::string& name) {
    return shared(name, [&] { return QPDFObjectHandle::newName(name); });
}

QPDFObjectHandle PdfPageTemplate::sharedBox(double llx, double lly, double urx, double ury) {
    const auto n = &PdfPageFrame::number;
    // The key is rounded like the numbers written, so 612 and 612.00001 share one box and print
    // alike. The bracket keeps box keys apart from names, which start with a slash, and from the
    // matrix keys in make().
    return shared("[" + n(llx) + " " + n(lly) + " " + n(urx) + " " + n(ury) + "]", [&] {
        return QPDFObjectHandle::newArray(
            std::vector<QPDFObjectHandle>{PdfPageFrame::numberObject(llx), PdfPageFrame::numberObject(lly),
                                          PdfPageFrame::numberObject(urx), PdfPageFrame::numberObject(ury)});
    });
}

QPDFObjectHandle PdfPageTemplate::formData(QPDFObjectHandle contents) {
    if (contents.isStream()) {
        QPDFObjectHandle copy = m_target.copyForeignObject(contents);
        // Copying the same foreign object again gives the same target object, so a failed insert
        // means another template already owns this stream. Its dictionary holds that template's
        // box, matrix and resources and must not be overwritten.
        if (m_claimed.insert(copy.getObjGen()).second)
            return copy;
        // The same content stream drawn by another page too: this template needs its own stream,
        // with the same encoded bytes (read when the output is written).
        QPDFObjectHandle twin = PdfStreamCopy::twin(copy);
        m_claimed.insert(twin.getObjGen());
        return twin;
    }
    QPDFObjectHandle stream;
    if (contents.isArray() && contents.getArrayNItems() > 0) {
        stream = PdfStreamCopy::joinedContents(m_target, contents);
    } else {
        // A page without content still gets a form, one with an empty stream, so callers need no
        // special case.
        stream = m_target.newStream();
        stream.replaceStreamData("", QPDFObjectHandle::newNull(), QPDFObjectHandle::newNull());
    }
    m_claimed.insert(stream.getObjGen());
    return stream;
}

QPDFObjectHandle PdfPageTemplate::make(QPDFObjectHandle page, const PdfPageFrame& frame,
                                       bool onlyUsedResources) {
    QPDFPageObjectHelper helper(page);
    QPDFObjectHandle contents = contentsOf(page);
    QPDFObjectHandle resources = helper.getAttribute("/Resources", false);
    QPDFObjectHandle group = page.getKey("/Group");

    // The keys under which this page's template is found again: the page itself, and, when its
    // content, resources and group are objects of their own (shared by reference), those.
    const auto n = &PdfPageFrame::number;
    const auto id = [](QPDFObjectHandle object) {
        const QPDFObjGen og = object.getObjGen();
        return std::to_string(og.getObj()) + " " + std::to_string(og.getGen());
    };
    // (A page's frame is its own: the page's key needs none.)
    const PdfPageFrame::Matrix m = frame.toUser.inverted();
    QPDF* owner = page.getOwningQPDF();
    // Object numbers repeat between documents, so each key starts with the owner's unique id.
    const std::string document = owner ? std::to_string(owner->getUniqueId()) : std::string();
    std::vector<std::string> keys;
    if (owner && page.isIndirect())
        keys.push_back(document + " page " + id(page));
    // Direct resources or a direct group have no object number to compare, so such a page is found
    // again only by its page key. The frame is part of this key because the same content in
    // another box or rotation needs another form.
    if (owner && contents.isStream() && contents.isIndirect() &&
        (!resources.isDictionary() || resources.isIndirect()) &&
        (!group.isDictionary() || group.isIndirect()))
        keys.push_back(document + " content " + id(contents) + " " +
                       (resources.isDictionary() ? id(resources) : "-") + " " +
                       (group.isDictionary() ? id(group) : "-") + " " + n(frame.llx) + " " + n(frame.lly) +
                       " " + n(frame.urx) + " " + n(frame.ury) + " " + n(m.a) + " " + n(m.b) + " " + n(m.c) +
                       " " + n(m.d) + " " + n(m.e) + " " + n(m.f));
    for (const std::string& key : keys) {
        const auto known = m_forms.find(key);
        if (known != m_forms.end())
            return known->second;
    }

    if (!resources.isDictionary())
        resources = QPDFObjectHandle::newDictionary();
    // Trimmed before the copy into the target, so that fonts and images the content does not name
    // are not brought along.
    if (onlyUsedResources)
        resources = keepUsed(resources, contents);

    QPDFObjectHandle form = formData(contents);
    QPDFObjectHandle dict = form.getDict();
    dict.replaceKey("/Type", sharedName("/XObject"));
    dict.replaceKey("/Subtype", sharedName("/Form"));
    dict.replaceKey("/BBox", sharedBox(frame.llx, frame.lly, frame.urx, frame.ury));
    if (!m.isIdentity()) {
        const std::string key =
            "matrix " + n(m.a) + " " + n(m.b) + " " + n(m.c) + " " + n(m.d) + " " + n(m.e) + " " + n(m.f);
        dict.replaceKey("/Matrix", shared(key, [&] {
                            return QPDFObjectHandle::newArray(std::vector<QPDFObjectHandle>{
                                PdfPageFrame::numberObject(m.a), PdfPageFrame::numberObject(m.b),
                                PdfPageFrame::numberObject(m.c), PdfPageFrame::numberObject(m.d),
                                PdfPageFrame::numberObject(m.e), PdfPageFrame::numberObject(m.f)});
                        }));
    } else {
        // The dictionary comes from the source stream and might carry a /Matrix, which would move
        // the drawing.
        dict.removeKey("/Matrix");
    }
    dict.replaceKey("/Resources", PdfStreamCopy::copyValue(m_target, resources));
    if (group.isDictionary())
        dict.replaceKey("/Group", PdfStreamCopy::copyValue(m_target, group));
    // Registered only once complete, and under both keys, so either a repeat of the page or
    // another page with the same content finds it.
    for (const std::string& key : keys)
        m_forms[key] = form;
    return form;
}
