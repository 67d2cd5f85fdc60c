/*
 * Turns recognised words into the PDF content operators of an invisible text layer. Each word's
 * text is encoded to the font's single-byte codes and its box is moved from user space into the
 * frame's visual space. Words gather in a pending line until one is marked as the last, and the
 * whole line is then written with one font size and baseline.
 */
#include "pdf_text_layer.h"

#include "pdf_helvetica_layout.h"
#include "pdf_page_frame.h"

#include <algorithm>
#include <cmath>

namespace {

// A word's box in the page's visual coordinates (PdfPageFrame), with its encoded text.
struct Placed {
    QByteArray text;
    double left, bottom, right, top;
};

double spaceWidth(double size) {
    return PdfHelveticaLayout::width(QByteArray(" "), size);
}

// Hex form needs no escaping, unlike a literal PDF string with parentheses or backslashes: "A("
// gives <4128>.
std::string hexString(const QByteArray& bytes) {
    return "<" + bytes.toHex().toUpper().toStdString() + ">";
}

} // namespace

QByteArray PdfTextLayer::encode(const QString& text) {
    QByteArray encoded;
    // Composing first matters: "e" followed by U+0301 becomes one "é" with its own code, where
    // otherwise the accent would be dropped below. UCS-4 makes a surrogate pair one character, so
    // it yields at most one "?".
    const QList<uint> characters = text.normalized(QString::NormalizationForm_C).toUcs4();
    encoded.reserve(characters.size());
    for (const uint code32 : characters) {
        const char32_t character = code32;
        if (const unsigned char code = PdfHelveticaLayout::winAnsiCode(character)) {
            encoded += char(code);
            continue;
        }
        const QString one = QString::fromUcs4(&character, 1);
        if (one.isEmpty() || character < 0x20 || (character >= 0x7f && character < 0xa0))
            continue; // controls: nothing to find in a search
        const QChar::Category category = QChar::category(character);
        if (category == QChar::Mark_NonSpacing || category == QChar::Mark_Enclosing ||
            category == QChar::Other_Format)
            continue; // a mark that no letter of the encoding carries, a zero-width joiner
        const QList<uint> compatible = one.normalized(QString::NormalizationForm_KC).toUcs4();
        QByteArray replacement;
        // All or nothing: U+338F becomes "kg", but one part without a code discards the parts
        // before it and the whole character ends as a single "?".
        for (const uint part : compatible) {
            const unsigned char code = PdfHelveticaLayout::winAnsiCode(char32_t(part));
            if (code == 0) {
                replacement.clear();
                break;
            }
            replacement += char(code);
        }
        encoded += replacement.isEmpty() ? QByteArray("?") : replacement;
    }
    return encoded;
}

std::string PdfTextLayer::content(const QList<PdfTextLayerWord>& words, const PdfPageFrame& frame) {
    // Boxes arrive in user space while the operators are written in visual space, which userCm()
    // sets up at the start of the content.
    const PdfPageFrame::Matrix toVisual = frame.toUser.inverted();
    auto visual = [&](double x, double y) {
        return std::make_pair(toVisual.a * x + toVisual.c * y + toVisual.e,
                              toVisual.b * x + toVisual.d * y + toVisual.f);
    };
    const auto n = &PdfPageFrame::number;
    const double fontHeight = (PdfHelveticaLayout::ascender + PdfHelveticaLayout::descender) / 1000;

    std::string text;
    double currentSize = -1;
    QList<Placed> line;
    auto setLine = [&] {
        if (line.isEmpty())
            return;
        double bottom = line.first().bottom, top = line.first().top;
        for (const Placed& word : line) {
            bottom = std::min(bottom, word.bottom);
            top = std::max(top, word.top);
        }
        const double size = (top - bottom) / fontHeight;
        const double baseline = bottom + PdfHelveticaLayout::descender * size / 1000;
        if (size != currentSize) {
            text += std::string(fontName) + " " + n(size) + " Tf\n";
            currentSize = size;
        }
        for (qsizetype i = 0; i < line.size(); ++i) {
            const Placed& word = line[i];
            const double natural = PdfHelveticaLayout::width(word.text, size);
            // Tz is a percentage: a word naturally 40 wide in a box of 50 gets 125. Tm places each
            // word absolutely, so rounding in one does not shift the next.
            const double scale = natural > 0 ? 100 * (word.right - word.left) / natural : 100;
            text += n(scale) + " Tz 1 0 0 1 " + n(word.left) + " " + n(baseline) + " Tm " +
                    hexString(word.text) + " Tj\n";
            if (i + 1 < line.size()) {
                // The space fills the gap to the next word (a sliver when the boxes touch).
                const double gap = line[i + 1].left - word.right;
                // A gap of 3 with a space 5 wide gives 60; overlapping boxes give a negative gap,
                // which is raised to 1.
                const double spaceScale = std::max(1.0, 100 * gap / spaceWidth(size));
                text += n(spaceScale) + " Tz <20> Tj\n";
            }
        }
        line.clear();
    };
    for (const PdfTextLayerWord& word : words) {
        const QByteArray encoded = encode(word.text);
        // The size test alone would let an infinite edge through.
        const bool finite = std::isfinite(word.left) && std::isfinite(word.bottom) &&
                            std::isfinite(word.right) && std::isfinite(word.top);
        // Boxes thinner than the content's precision (four decimals) have nothing to set.
        constexpr double thinnest = 0.001;
        if (finite && !encoded.isEmpty() && word.right - word.left >= thinnest &&
            word.top - word.bottom >= thinnest) {
            const auto [x1, y1] = visual(word.left, word.bottom);
            const auto [x2, y2] = visual(word.right, word.top);
            // A rotated frame can swap which corner is lower or further left, so the edges are
            // sorted again.
            line.append({encoded, std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2)});
        }
        // Tested even for a word that was skipped, or its line would run into the next one.
        if (word.lineEnd)
            setLine();
    }
    // Sets the last line when its final word carries no lineEnd; does nothing if the line is
    // already set.
    setLine();
    if (text.empty())
        return {};
    return "q\n" + frame.userCm() + "BT\n3 Tr\n" + text + "ET\nQ\n";
}
