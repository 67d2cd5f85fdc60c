#pragma once

#include <QCoroTask>
#include <QString>

#include <chrono>
#include <optional>

// Secrets (the session token) in the operating system's credential store: Credential Manager on
// Windows, the Secret Service elsewhere. There is no fallback to a file or to this process's memory:
// without a credential store a secret cannot be written, and the callers say so.
class CredentialStore {
public:
    static constexpr std::chrono::milliseconds kTimeout{10000};

    // The secret under `key`, or nothing when none is stored (or the store cannot be reached).
    static QCoro::Task<std::optional<QString>> read(QString key);
    // True when the credential store took it. Reads made meanwhile see it; when the store refuses it,
    // the next read asks the store again.
    static QCoro::Task<bool> write(QString key, QString secret);
    // True when the credential store no longer holds it.
    static QCoro::Task<bool> remove(QString key);

    // Forgets the copies kept in memory, so that the next read asks the credential store itself.
    static void clearCache();
    // The service name under which the secrets are filed ("Plivora").
    static QString serviceName();
    // Files the secrets under another service name: tests that run side by side on one credential store
    // each take their own. Forgets the copies in memory.
    static void setServiceName(const QString& name);
};
