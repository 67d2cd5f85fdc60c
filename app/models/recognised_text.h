#pragma once

#include <QHash>
#include <QJsonObject>
#include <QString>

// The text of a library document read on this computer from its PDF (each page's own text, or the
// text recognised on a page that has none), kept apart from the server's text of the document: it is
// never sent. `finished` once an attempt has given a text, even an empty one (the document is not
// read again); `failures` counts the attempts that failed (a few are retried at later starts).
struct RecognisedText {
    QString text;
    bool finished = false;
    int failures = 0;

    // The stored form: {"text": ..., "finished": bool, "failures": n}.
    QJsonObject toJson() const;
    // Reads the stored form with a default for each key; the text is kept to the stored limit.
    static RecognisedText fromJson(const QJsonObject& json);

    // The stored form of a set of entries by document id, and back: an object keyed by the ids. A text
    // that cannot be read is an empty set.
    static QByteArray encode(const QHash<QString, RecognisedText>& entries);
    static QHash<QString, RecognisedText> decode(const QString& text);
};
