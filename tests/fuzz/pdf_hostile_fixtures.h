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

// Writes the four into `folder` (hostile_*.pdf); false when a file cannot be written.
bool writeAll(const QString& folder, int scale = 1);

} // namespace PdfHostileFixtures
