#pragma once

#include "models/recognised_text.h"
#include "models/scanned_document.h"

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class DocumentStore;
class OcrService;

// The local reading of the library's scans: a document whose PDF is on this computer and whose
// server text is empty is read once by the text-recognition service, and its text is stored with the
// document store's texts read on this computer (never in the history, so never sent). A document is
// read once: an attempt that gives a text, even an empty one, is final; a failed one is tried again by a
// later object (the home screen of a later start), never by the same one, at most kMaxFailures times
// in all.
class LibraryRecognition {
public:
    static constexpr int kMaxFailures = 3;

    // Called once a text is stored, with the document's id and its entry.
    using Stored = std::function<void(const QString& documentId, const RecognisedText& entry)>;

    LibraryRecognition(std::shared_ptr<DocumentStore> store, std::shared_ptr<OcrService> ocr);

    // Whether `document` is one to read, given its stored entry (none yet: null), leaving aside the
    // files: a blank server text and no final attempt.
    static bool wanted(const ScannedDocument& document, const RecognisedText* entry);

    // Reads the documents of `library` that want it and whose PDF exists, one after another, and
    // stores each outcome; `known` holds the stored entries (loadRecognisedTexts). A run while one is
    // under way only hands it the newer library, which it takes up once through the one it has. Ends
    // when every document is read or when the service is closed (what was under way is then not
    // stored).
    QCoro::Task<> run(QList<ScannedDocument> library, QHash<QString, RecognisedText> known, Stored stored);

    bool isRunning() const { return m_state->running; }

private:
    struct State {
        bool running = false;
        // A newer library handed to the run under way.
        std::optional<QList<ScannedDocument>> pending;
        QHash<QString, RecognisedText> known;
        // The documents that failed in this run of the program.
        QSet<QString> failedNow;
    };
    static QCoro::Task<> pass(std::shared_ptr<State> state, std::shared_ptr<DocumentStore> store,
                              std::shared_ptr<OcrService> ocr, QList<ScannedDocument> library, Stored stored);

    std::shared_ptr<DocumentStore> m_store;
    std::shared_ptr<OcrService> m_ocr;
    std::shared_ptr<State> m_state = std::make_shared<State>();
};
