#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <string>

class PdfPageFrame;

// A recognised word: its text and its box in PDF points, in the page's default user space (y up,
// the coordinates of its media box), as the text reads on the page as shown.
struct PdfTextLayerWord {
    QString text;
    double left = 0, bottom = 0, right = 0, top = 0;
    bool lineEnd = false; // the last word of its line
};

// The words of one page (0-based), in reading order.
struct PdfTextLayerPage {
    int index = 0;
    QList<PdfTextLayerWord> words;
};

// The invisible text (render mode 3) that makes a scanned page searchable and copyable: each word
// set in the standard Helvetica (WinAnsi, not embedded: nothing is drawn), scaled so that its
// glyphs cover the recognised box, with a space between the words of a line so that readers
// extract them as words. PdfEngine::addTextLayer draws it over the pages.
class PdfTextLayer {
public:
    // The font's resource name in the layer's content.
    static constexpr const char* fontName = "/PlivoraOcr";

    // The word's text as the font draws it: NFC, each character at its WinAnsi code; a character
    // that the encoding lacks becomes its compatibility form (the "fi" ligature "fi") when that is
    // in the encoding, a combining mark left alone is dropped, and anything else becomes "?".
    static QByteArray encode(const QString& text);
    // The content (in the page's user space) of the words on the page `frame`, inside q/Q; empty
    // when no word is left to set. Each line's words share the line's height and baseline, so that
    // readers keep them on one line: the font size makes the face's ascender to descender span the
    // line's box, and each word is stretched (Tz) to its box's width.
    static std::string content(const QList<PdfTextLayerWord>& words, const PdfPageFrame& frame);
};
