/*
 * Builds random names for stored files and checks names by shape alone, without looking at
 * storage.
 */
#include "document_files.h"

#include "secret_hasher.h"

#include <QRegularExpression>

QString DocumentFiles::newFileName(const QString& prefix, const QString& extension) {
    return QStringLiteral("%1-%2.%3").arg(prefix, SecretHasher::randomHex(8), extension);
}

bool DocumentFiles::isOwnName(const QString& fileName) {
    // Slashes, capitals and a second dot fail: "page-1.png" matches, "../a.pdf" does not.
    static const QRegularExpression pattern(QStringLiteral("^[a-z0-9-]{1,40}\\.[a-z]{2,4}$"));
    return pattern.match(fileName).hasMatch();
}
