#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// Secrets of the service, all through libsodium: Argon2id password hashes, random tokens and codes
// from the system's CSPRNG, and the digests under which tokens and codes are stored.
class SecretHasher {
public:
    static bool initialize();

    static QString hashPassword(const QString& password);
    static bool verifyPassword(const QString& storedHash, const QString& password);
    // Spends the time of one verification, so that an unknown account answers as slowly as a known one.
    static void verifyNothing(const QString& password);

    static QString randomToken(int bytes = 32); // base64url, no padding
    static QString randomDigits(int count);
    static QString randomHex(int bytes);
    static QString digest(const QString& secret); // SHA-256, hex
    static bool sameDigest(const QString& a, const QString& b);

    // The service's own key (32 bytes, kept in the data folder) for the digests of short secrets
    // such as reset codes, which a plain digest would not protect. Set once at start.
    static void setServiceKey(const QByteArray& key);
    static QString keyedDigest(const QString& secret); // HMAC-SHA-256 under the service key, hex
    // Reads the key file, or creates it (owner-only) with a fresh key. Empty on failure.
    static QByteArray loadOrCreateKey(const QString& path);

    // A text sealed with a key derived from `password` (authenticated encryption), and opened again;
    // opening gives none when the password or the box is not the right one.
    static QString seal(const QString& text, const QString& password);
    static std::optional<QString> open(const QString& box, const QString& password);
};
