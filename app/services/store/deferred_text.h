#pragma once

#include "models/json_writer.h"

#include <QByteArray>

#include <functional>

// A text value of the preferences store that its owner makes only when it is needed: when the file is
// written or the value is read. The document store keeps its history this way, so that a burst of saves
// encodes the library once, not once per save.
class DeferredText {
public:
    virtual ~DeferredText() = default;
    // The UTF-8 text. Called on the thread that owns the store.
    virtual QByteArray utf8() = 0;
    // Writes the text as a JSON string literal into `out`, handing full buffers to `drain`.
    using Drain = std::function<void(QByteArray& out)>;
    using Writer = std::function<void(QByteArray& out, const Drain& drain)>;
    // Takes what the text needs now, on the owner's thread, and gives a writer of it that any thread may
    // run later without touching this object: the preferences file is made and written off the UI thread.
    virtual Writer snapshot() {
        const QByteArray text = utf8();
        return [text](QByteArray& out, const Drain&) { JsonWriter::appendUtf8String(out, text); };
    }
};
