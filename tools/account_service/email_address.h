#pragma once

#include <QString>
#include <QVariant>

class Database;

// The rules of an account's e-mail address. Two addresses name one account when they are equal in
// Unicode NFC after trimming and lower case (the "key", stored in users.email_key); an address that
// could pass for another (invisible or control characters, a trailing dot, a local part in two
// scripts) is refused at registration.
class EmailAddress {
public:
    // Trimmed, lower case, NFC: what is compared, and what a new account stores.
    static QString key(const QString& typed);
    // Trimmed and lower case only: how accounts made before the key were stored.
    static QString legacy(const QString& typed);
    // Whether a new account may have this address (as typed).
    static bool isAcceptable(const QString& typed);
    // The id of the account of an address, invalid when there is none. An account made before the key
    // whose key was taken by a look-alike made earlier still answers to its own stored form.
    static QVariant userId(Database& database, const QString& typed);
    // Fills the key of the accounts that have none (after the migration that adds it); a key already
    // taken is left empty on the later account, which then keeps its stored form alone.
    static void fillKeys(Database& database);
};
