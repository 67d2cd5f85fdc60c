/*
 * Measures and wraps text in a single-byte encoding, with a width table for each range of codes.
 * layout sends the text through encode, splits the bytes at breaks and spaces, and asks width
 * whether each longer line still fits. winAnsiCode stands apart: encode does not call it, so a
 * character such as €, which has a code there, is still dropped by layout. The functions share
 * only the constant tables.
 */
#include "pdf_helvetica_layout.h"

#include <cmath>

namespace {

// Advance widths of U+0020 to U+007E and of U+00A0 to U+00FF, in thousandths of the size, as the
// face's metrics give them (WinAnsi holds these characters at their own code).
const short asciiWidths[95] = {
    278, 278, 355, 556, 556, 889, 667, 191, 333, 333, 389, 584, 278, 333,  278, 278, 556, 556, 556,
    556, 556, 556, 556, 556, 556, 556, 278, 278, 584, 584, 584, 556, 1015, 667, 667, 722, 722, 667,
    611, 778, 722, 278, 500, 667, 556, 833, 722, 778, 667, 778, 722, 667,  611, 722, 667, 944, 667,
    667, 611, 278, 278, 278, 469, 556, 333, 556, 556, 500, 556, 556, 278,  556, 556, 222, 222, 500,
    222, 833, 556, 556, 556, 556, 333, 500, 278, 556, 500, 722, 500, 500,  500, 334, 260, 334, 584};
const short latinWidths[96] = {
    278, 333, 556, 556, 556, 556, 260, 556, 333, 737, 370, 556, 584, 333, 737, 333, 400, 584, 333,  333,
    333, 578, 537, 278, 333, 333, 365, 556, 834, 834, 834, 611, 667, 667, 667, 667, 667, 667, 1000, 722,
    667, 667, 667, 667, 278, 278, 278, 278, 722, 722, 778, 778, 778, 778, 778, 584, 778, 722, 722,  722,
    722, 667, 667, 611, 556, 556, 556, 556, 556, 556, 889, 500, 556, 556, 556, 556, 278, 278, 278,  278,
    556, 556, 556, 556, 556, 556, 556, 584, 611, 556, 556, 556, 556, 500, 556, 500};

// What WinAnsi holds at 0x80 to 0x9F (0: nothing), and the face's widths of those characters.
const char16_t winAnsiHigh[32] = {0x20ac, 0,      0x201a, 0x0192, 0x201e, 0x2026, 0x2020, 0x2021,
                                  0x02c6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017d, 0,
                                  0,      0x2018, 0x2019, 0x201c, 0x201d, 0x2022, 0x2013, 0x2014,
                                  0x02dc, 0x2122, 0x0161, 0x203a, 0x0153, 0,      0x017e, 0x0178};
// Runs in step with winAnsiHigh: entry i is the width of the character at 0x80 + i, with 0 in the
// same unused places. A change to one table needs the same change in the other.
const short winAnsiHighWidths[32] = {556, 0,    222, 556,  333, 1000, 556, 556, 333, 1000, 667,
                                     333, 1000, 0,   611,  0,   0,    222, 222, 333, 333,  350,
                                     556, 1000, 333, 1000, 500, 333,  944, 0,   500, 667};

// Each table is indexed from the first code of its range: 'A' (0x41) reads asciiWidths[33], 667.
// The codes below 0x20 and 0x7F take no width.
int glyphWidth(unsigned char code) {
    if (code >= 0x20 && code <= 0x7e)
        return asciiWidths[code - 0x20];
    if (code >= 0x80 && code <= 0x9f)
        return winAnsiHighWidths[code - 0x80];
    if (code >= 0xa0)
        return latinWidths[code - 0xa0];
    return 0;
}

} // namespace

QByteArray PdfHelveticaLayout::encode(const QString& text) {
    QByteArray encoded;
    encoded.reserve(text.size());
    for (const QChar c : text) {
        // A character beyond U+FFFF comes as two surrogates, both above 0xFF, so neither leaves a
        // byte.
        const char16_t u = c.unicode();
        if (u == '\t' || u == '\r' || u == '\n')
            encoded += (u == '\t' ? ' ' : '\n'); // breaks are kept for the layout, never drawn
        else if ((u >= 0x20 && u <= 0x7e) || (u >= 0xa0 && u <= 0xff))
            encoded += char(u);
    }
    return encoded;
}

unsigned char PdfHelveticaLayout::winAnsiCode(char32_t character) {
    if ((character >= 0x20 && character <= 0x7e) || (character >= 0xa0 && character <= 0xff))
        return (unsigned char)character;
    for (int i = 0; i < 32; ++i) {
        // The test for 0 keeps an unused place from matching character 0. U+0153 stands at index
        // 28 and gives 0x9C.
        if (winAnsiHigh[i] != 0 && winAnsiHigh[i] == character)
            return (unsigned char)(0x80 + i);
    }
    return 0;
}

double PdfHelveticaLayout::width(const QByteArray& encoded, double size) {
    long total = 0;
    // The cast matters where char is signed: é (0xE9) would otherwise be negative and miss its
    // table. "AB" at size 12 is (667 + 667) * 12 / 1000 = 16.008.
    for (const char c : encoded)
        total += glyphWidth((unsigned char)c);
    return total * size / 1000;
}

QList<QByteArray> PdfHelveticaLayout::layout(const QString& text, double size, double boxWidth,
                                             double boxHeight) {
    // At size 12 a line takes 11.1, so a height of 33.3 holds 3 lines and 33 holds 2. The small
    // term keeps an exact fit from being rounded down to one line fewer.
    const int room = int(std::floor(boxHeight / lineHeight(size) + 1e-9));
    QList<QByteArray> lines;
    if (room <= 0 || boxWidth <= 0)
        return lines;
    auto fits = [&](const QByteArray& line) { return width(line, size) <= boxWidth + 1e-9; };

    const QList<QByteArray> paragraphs = encode(text).split('\n');
    for (const QByteArray& paragraph : paragraphs) {
        QByteArray line;
        // Two spaces in a row give an empty word, and joining it back restores the second space.
        // Spaces that open a paragraph vanish, since an empty line takes the next word without a
        // separator.
        const QList<QByteArray> words = paragraph.split(' ');
        for (qsizetype w = 0; w < words.size(); ++w) {
            QByteArray word = words[w];
            QByteArray candidate = line.isEmpty() ? word : line + ' ' + word;
            if (fits(candidate)) {
                line = candidate;
                continue;
            }
            // The line ends before the word that did not fit, and the space between them is
            // dropped.
            if (!line.isEmpty()) {
                lines.append(line);
                if (lines.size() >= room)
                    return lines;
                line.clear();
            }
            // A word wider than the whole box is broken where it overflows.
            while (!fits(word)) {
                // At least one byte is cut each time, so the loop ends even in a box narrower than
                // a glyph. At size 10 in a width of 12, "AAA" gives one A (6.67) per line, as two
                // take 13.34.
                qsizetype cut = 1;
                while (cut < word.size() && fits(word.left(cut + 1)))
                    ++cut;
                lines.append(word.left(cut));
                if (lines.size() >= room)
                    return lines;
                word = word.mid(cut);
            }
            // What is left of a broken word opens the next line, where the following words may
            // join it.
            line = word;
        }
        // Spaces that end a line take no room on the page.
        while (line.endsWith(' '))
            line.chop(1);
        // Reached for an empty paragraph too, so a blank line in the text uses one line of the
        // box.
        lines.append(line);
        if (lines.size() >= room)
            return lines;
    }
    return lines;
}
