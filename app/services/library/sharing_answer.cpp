#include "services/library/sharing_answer.h"

#include "services/service_error.h"

#include <QJsonArray>

namespace {

// The records of the list under `key`: a missing key or a null (how a missing value reads elsewhere)
// gives an empty list; anything but a list of
// objects fails, naming `what` the list holds.
template <typename Record>
QList<Record> recordsOf(const QJsonObject& answer, const char* key, const char* what) {
    const QJsonValue value = answer.value(QLatin1String(key));
    if (value.isUndefined() || value.isNull())
        return {};
    const auto unreadable = [what] {
        return ServiceError(ServiceError::Kind::BadResponse,
                            QStringLiteral("liste des %1 illisible").arg(QLatin1String(what)));
    };
    if (!value.isArray())
        throw unreadable();
    QList<Record> records;
    const QJsonArray array = value.toArray();
    records.reserve(array.size());
    for (const QJsonValue& element : array) {
        if (!element.isObject())
            throw unreadable();
        records.append(Record::fromJson(element.toObject()));
    }
    return records;
}

} // namespace

QList<Folder> SharingAnswer::folders(const QJsonObject& answer) {
    return recordsOf<Folder>(answer, "folders", "dossiers");
}

QList<Share> SharingAnswer::shares(const QJsonObject& answer) {
    return recordsOf<Share>(answer, "shares", "partages");
}
