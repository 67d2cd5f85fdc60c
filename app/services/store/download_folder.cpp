#include "services/store/download_folder.h"

#include "services/service_error.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>

namespace {

constexpr qsizetype kMaxNameLength = 100;

// What a file name may hold on Windows as on Linux: any printable character (not a control or format
// character, such as the bidirectional controls) but the few that Windows keeps for paths.
bool allowed(char32_t c) {
    if (!QChar::isPrint(c))
        return false;
    switch (c) {
    case '<':
    case '>':
    case ':':
    case '"':
    case '/':
    case '\\':
    case '|':
    case '?':
    case '*':
        return false;
    default:
        return true;
    }
}

// The device names that Windows reserves, alone or with an extension ("CON", "nul.txt", "COM1.pdf").
bool reservedOnWindows(const QString& name) {
    const QString stem = name.section(u'.', 0, 0).trimmed().toUpper();
    static const QStringList fixed{QStringLiteral("CON"),    QStringLiteral("PRN"),
                                   QStringLiteral("AUX"),    QStringLiteral("NUL"),
                                   QStringLiteral("CONIN$"), QStringLiteral("CONOUT$")};
    if (fixed.contains(stem))
        return true;
    if (stem.size() == 4 && (stem.startsWith(QLatin1String("COM")) || stem.startsWith(QLatin1String("LPT"))))
        return stem[3] >= u'1' && stem[3] <= u'9';
    return false;
}

bool safeAsItStands(const QString& id) {
    if (id.size() > kMaxNameLength || id.endsWith(u'.') || id.endsWith(u' ') || id.startsWith(u' '))
        return false;
    for (const char32_t c : id.toUcs4())
        if (!allowed(c))
            return false;
    // A letter or digit outside plain ASCII may have another form after normalisation: only the
    // normalised spelling is taken as it stands.
    return id == id.normalized(QString::NormalizationForm_C) && !reservedOnWindows(id);
}

} // namespace

std::optional<QString> DownloadFolder::nameFor(const QString& clientId) {
    if (clientId.isEmpty() || clientId == QLatin1String(".") || clientId == QLatin1String("..") ||
        clientId.contains(u'/') || clientId.contains(u'\\') || clientId.contains(QChar(0)))
        return std::nullopt;
    if (safeAsItStands(clientId))
        return clientId;
    const QByteArray digest = QCryptographicHash::hash(clientId.toUtf8(), QCryptographicHash::Sha256).toHex();
    return QStringLiteral("document-") + QString::fromLatin1(digest.left(32));
}

std::optional<QString> DownloadFolder::make(const QString& root, const QString& clientId) {
    const std::optional<QString> name = nameFor(clientId);
    if (!name)
        return std::nullopt;
    const QString base = root + QStringLiteral("/server_documents");
    const QString directory = base + u'/' + *name;
    const ServiceError cannotMake(ServiceError::Kind::File,
                                  QStringLiteral("Impossible de créer le dossier du document"));
    if (!QDir().mkpath(directory))
        throw cannotMake;
    // A link planted in server_documents/ must not lead the files elsewhere.
    const QString canonicalBase = QFileInfo(base).canonicalFilePath();
    const QString canonical = QFileInfo(directory).canonicalFilePath();
    if (canonicalBase.isEmpty() || !canonical.startsWith(canonicalBase + u'/') ||
        canonical.mid(canonicalBase.size() + 1).contains(u'/'))
        throw cannotMake;
    return directory;
}
