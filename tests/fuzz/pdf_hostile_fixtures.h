#pragma once

#include <QByteArray>
#include <QString>

// Hostile PDFs made by code, each small on the disk: what they claim or hold would exhaust
// memory, time or stack if it were trusted. `scale` (1 = full size) shrinks the costly ones for
// slow runs (sanitizers).
namespace PdfHostileFixtures {

// A page tree and cross-reference table claiming 20,000,000 pages; one page exists.
QByteArray pageCountClaim();
// One page whose content array names one stream again and again: 1 GB of spaces once decoded.
QByteArray contentArrayBomb(int scale = 1);
// A page tree 30,000 levels deep.
QByteArray deepPageTree(int scale = 1);
// A file cut short (no cross-reference table, no trailer) holding 400,000 "/Catalog" tokens.
QByteArray catalogTokens(int scale = 1);
// Numbers at the top of their range: the tree's /Count and the content's /Length are 2^63 - 1.
QByteArray largestNumbers();
// One page that the page tree names 50,001 times.
QByteArray repeatedPage(int scale = 1);
// A file cut short whose later object holds "/Type /Catalog" inside a string, near its header.
QByteArray catalogInString();
// RC4-encrypted (empty user password) with a key /Length of 0 in its encryption dictionary.
QByteArray damagedEncryption();
// One page whose content array's parts do not decode (data that is not deflated).
QByteArray undecodableContentParts();
// One page of 14,400 x 14,400 points, the largest a PDF may have.
QByteArray largestPage();
// A tree claiming 20,000 pages (one exists) in a file of some 700 KB whose cross-reference table
// points nowhere (withBrokenTable).
QByteArray claimedPagesBrokenTable();
// `pdf` with every entry of its (last) cross-reference table 7 bytes too far: read through the
// library's repair.
QByteArray withBrokenTable(QByteArray pdf);

// Writes them all into `folder` (hostile_*.pdf); false when a file cannot be written.
bool writeAll(const QString& folder, int scale = 1);

} // namespace PdfHostileFixtures
