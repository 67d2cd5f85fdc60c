#pragma once

#include "models/json_writer.h"

#include <QByteArray>

// A text value of the preferences store that its owner makes only when it is needed: when the file is
// written or the value is read. The document store keeps its history this way, so that a burst of saves
// encodes the library once, not once per save.
class DeferredText {
public:
    virtual ~DeferredText() = default;
    // The UTF-8 text. Called on the thread that owns the store.
    virtual QByteArray utf8() = 0;
    // Appends the text as a JSON string literal, for the preferences file.
    virtual void appendJsonString(QByteArray& out) { JsonWriter::appendUtf8String(out, utf8()); }
    // About how many bytes appendJsonString will write (to size the file's buffer once).
    virtual qsizetype sizeHint() const { return 0; }
};
