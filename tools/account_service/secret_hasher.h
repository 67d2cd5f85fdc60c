#pragma once

#include <QByteArray>
#include <QString>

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
};
