#pragma once

#include <QByteArray>
#include <QColor>
#include <QList>
#include <QRectF>
#include <QString>
#include <QStringList>

#include <string>

// PDF files made by code for the tests: pages of given sizes drawing text (standard Helvetica,
// one font object shared by all pages) and a filled square, with optional annotations, form
// fields, rotation, offset and crop boxes, a scanned image, and encryption.
class PdfFixtures {
public:
    static constexpr double a4Width = 595, a4Height = 842;
    static constexpr double letterWidth = 612, letterHeight = 792;

    struct Page {
        double width = a4Width;
        double height = a4Height;
        QString text;       // drawn line by line (lines split at "\n"), Latin-1 only
        int rotate = 0;     // the page's /Rotate
        double originX = 0; // media box lower-left corner
        double originY = 0;
        double cropLeft = 0;       // a crop box that starts this far right of and above the media
        double cropBottom = 0;     // box's lower-left corner and ends at its upper-right corner
        bool annotated = false;    // a link annotation and a text form field (widget)
        bool contentArray = false; // content split into an array of two streams
        bool unbalanced = false;   // content that ends with an unclosed "q" and a colour change
        std::string font = "/F1";  // of the fonts shared by all pages: /F1 Helvetica, /F2 Times
        QByteArray scan;           // a JPEG drawn over the whole page under the text (/Scan)
        bool mark = true;          // the filled square near the lower-left corner
    };

    struct Encryption {
        QByteArray userPassword;
        QByteArray ownerPassword;
        int revision = 6; // 6 (AES-256) or 4 (AES-128)
    };

    static QByteArray document(const QList<Page>& pages);
    static QByteArray textDocument(const QStringList& pageTexts, double width = a4Width,
                                   double height = a4Height);
    // The same document written encrypted.
    static QByteArray encrypted(const QByteArray& plain, const Encryption& encryption);
    // A JPEG of `width` x `height` in `colour`, with a darker band (a scanned page's image).
    static QByteArray jpeg(int width, int height, const QColor& colour);
    // A scan without a text layer: one page per text, each an image (150 dpi A4) of its lines in large
    // black letters on white, lines split at "\n".
    static QByteArray scannedTextDocument(const QStringList& pageTexts);
    // A PNG of `width` x `height`: a black stroke on a transparent background, or opaque white.
    static QByteArray png(int width, int height, bool transparent = true);

    // Writes `bytes` to `path` (creating its folder); returns the path.
    static QString save(const QString& path, const QByteArray& bytes);
};
