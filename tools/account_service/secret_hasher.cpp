/*
 * Hashes, compares, generates and seals the service's secrets, and hands most results back as
 * ASCII text that can be stored as it is. initialize has to succeed before the libsodium calls are
 * used. keyedDigest also needs a key from setServiceKey, of the length loadOrCreateKey returns,
 * and throws without one. That key is one static value for the whole process with no lock around
 * it, so it has to be set before several threads use it. Password hashing reports failure by
 * throwing, loading a key by an empty array, and opening a box by an empty optional.
 */
#include "secret_hasher.h"

#include <QCryptographicHash>
#include <QFile>
#include <QTemporaryFile>

#include <cerrno>

#include <unistd.h>

#include <sodium.h>

#include <stdexcept>

bool SecretHasher::initialize() {
    // sodium_init gives 0 the first time, 1 when it has already run and -1 on failure, so calling
    // this twice does no harm.
    return sodium_init() >= 0;
}

QString SecretHasher::hashPassword(const QString& password) {
    const QByteArray utf8 = password.toUtf8();
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str(out, utf8.constData(), quint64(utf8.size()), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                          crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
        throw std::runtime_error("password hashing failed (out of memory)");
    // The text holds the salt and the cost settings next to the hash, so verifyPassword needs
    // nothing else stored.
    return QString::fromLatin1(out);
}

bool SecretHasher::verifyPassword(const QString& storedHash, const QString& password) {
    const QByteArray hash = storedHash.toLatin1();
    const QByteArray utf8 = password.toUtf8();
    return crypto_pwhash_str_verify(hash.constData(), utf8.constData(), quint64(utf8.size())) == 0;
}

void SecretHasher::verifyNothing(const QString& password) {
    // Made once, on the first call, by hashPassword itself, so checking against it costs the same
    // as checking a hash newly made for an account.
    static const QString decoy = hashPassword(randomToken());
    verifyPassword(decoy, password);
}

QString SecretHasher::randomToken(int bytes) {
    QByteArray raw(bytes, Qt::Uninitialized);
    randombytes_buf(raw.data(), size_t(raw.size()));
    // The default 32 bytes become 43 characters.
    return QString::fromLatin1(raw.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

QString SecretHasher::randomDigits(int count) {
    QString digits;
    // randombytes_uniform gives each digit the same chance, where a random byte modulo 10 would
    // favour 0 to 5. Leading zeros stay, as the result is text.
    for (int i = 0; i < count; ++i)
        digits.append(QChar(u'0' + int(randombytes_uniform(10))));
    return digits;
}

QString SecretHasher::randomHex(int bytes) {
    QByteArray raw(bytes, Qt::Uninitialized);
    randombytes_buf(raw.data(), size_t(raw.size()));
    return QString::fromLatin1(raw.toHex());
}

QString SecretHasher::digest(const QString& secret) {
    return QString::fromLatin1(QCryptographicHash::hash(secret.toUtf8(), QCryptographicHash::Sha256).toHex());
}

bool SecretHasher::sameDigest(const QString& a, const QString& b) {
    const QByteArray left = a.toLatin1();
    const QByteArray right = b.toLatin1();
    // sodium_memcmp takes one length for both sides, so unequal lengths must be ruled out first.
    // Its running time does not depend on where the texts differ.
    return left.size() == right.size() &&
           sodium_memcmp(left.constData(), right.constData(), size_t(left.size())) == 0;
}

namespace {

QByteArray& serviceKey() {
    static QByteArray key;
    return key;
}

QByteArray boxKey(const QString& password) {
    // The same password always gives the same key, so open can rebuild it and nothing about it is
    // stored. Changing the prefix would make every existing box unreadable.
    const QByteArray utf8 = QByteArrayLiteral("plivora-seal\n") + password.toUtf8();
    QByteArray key(crypto_secretbox_KEYBYTES, Qt::Uninitialized);
    crypto_generichash(reinterpret_cast<unsigned char*>(key.data()), size_t(key.size()),
                       reinterpret_cast<const unsigned char*>(utf8.constData()), size_t(utf8.size()), nullptr,
                       0);
    return key;
}

} // namespace

void SecretHasher::setServiceKey(const QByteArray& key) {
    serviceKey() = key;
}

QString SecretHasher::keyedDigest(const QString& secret) {
    const QByteArray& key = serviceKey();
    if (key.size() != crypto_auth_hmacsha256_KEYBYTES)
        throw std::runtime_error("the service key is not set");
    const QByteArray utf8 = secret.toUtf8();
    unsigned char out[crypto_auth_hmacsha256_BYTES];
    crypto_auth_hmacsha256(out, reinterpret_cast<const unsigned char*>(utf8.constData()),
                           quint64(utf8.size()), reinterpret_cast<const unsigned char*>(key.constData()));
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(out), sizeof out).toHex());
}

QByteArray SecretHasher::loadOrCreateKey(const QString& path) {
    QFile existing(path);
    if (existing.exists()) {
        if (!existing.open(QIODevice::ReadOnly))
            return {};
        // A file of the wrong length counts as a failure and is not replaced: under a new key,
        // digests made with the old one would no longer match.
        const QByteArray key = existing.readAll();
        return key.size() == crypto_auth_hmacsha256_KEYBYTES ? key : QByteArray();
    }
    QByteArray key(crypto_auth_hmacsha256_KEYBYTES, Qt::Uninitialized);
    randombytes_buf(key.data(), size_t(key.size()));
    // Written whole under another name, then linked into place, which fails when the name exists:
    // of two processes that start together on a new data folder, one key wins and both use it.
    QTemporaryFile file(path + QStringLiteral(".XXXXXX"));
    if (!file.open())
        return {};
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // flush hands Qt's buffer to the system and fsync puts it on disk. Both come before the link,
    // so the final name does not appear on a half-written key.
    if (file.write(key) != key.size() || !file.flush() || ::fsync(file.handle()) != 0)
        return {};
    if (::link(QFile::encodeName(file.fileName()).constData(), QFile::encodeName(path).constData()) == 0)
        return key;
    if (errno != EEXIST)
        return {};
    QFile winner(path);
    if (!winner.open(QIODevice::ReadOnly))
        return {};
    const QByteArray stored = winner.readAll();
    return stored.size() == crypto_auth_hmacsha256_KEYBYTES ? stored : QByteArray();
}

QString SecretHasher::seal(const QString& text, const QString& password) {
    const QByteArray key = boxKey(password);
    const QByteArray plain = text.toUtf8();
    // The box is nonce, then authentication tag, then ciphertext: 24 + 16 + 5 = 45 bytes for a
    // text of 5 bytes, or 60 characters in Base64.
    QByteArray box(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + plain.size(), Qt::Uninitialized);
    auto* out = reinterpret_cast<unsigned char*>(box.data());
    // A nonce must not repeat under one key. A fresh random one also makes two boxes of the same
    // text differ.
    randombytes_buf(out, crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(out + crypto_secretbox_NONCEBYTES,
                          reinterpret_cast<const unsigned char*>(plain.constData()), quint64(plain.size()),
                          out, reinterpret_cast<const unsigned char*>(key.constData()));
    return QString::fromLatin1(box.toBase64());
}

std::optional<QString> SecretHasher::open(const QString& box, const QString& password) {
    const QByteArray raw = QByteArray::fromBase64(box.toLatin1());
    // Keeps the length of `plain` below from going under zero. A box of exactly 40 bytes is valid
    // and holds an empty text.
    if (raw.size() < qsizetype(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES))
        return std::nullopt;
    const QByteArray key = boxKey(password);
    const auto* in = reinterpret_cast<const unsigned char*>(raw.constData());
    QByteArray plain(raw.size() - crypto_secretbox_NONCEBYTES - crypto_secretbox_MACBYTES, Qt::Uninitialized);
    if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(plain.data()),
                                   in + crypto_secretbox_NONCEBYTES,
                                   quint64(raw.size() - crypto_secretbox_NONCEBYTES), in,
                                   reinterpret_cast<const unsigned char*>(key.constData())) != 0)
        return std::nullopt;
    return QString::fromUtf8(plain);
}
