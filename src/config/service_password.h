#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

class QSettings;

// The service password opens the calibration controls of the window. The per-user settings
// (QSettings("Tarvik", "Vestrima"), value "ServicePassword") keep a salted PBKDF2-HMAC-SHA256
// hash of it, never its text, in the form
//     pbkdf2-sha256$<iterations>$<salt in base64>$<hash in base64>
// With nothing stored, the setting holds the hash of defaultServicePassword. The password is
// compared exactly: letter case counts, blanks count.

inline const QString defaultServicePassword = QStringLiteral("Morvane");
// The work factor of a newly stored hash; a stored hash keeps the count it was made with.
inline constexpr int servicePasswordIterations = 200000;

struct TPasswordHash {
    int iterations = 0;
    QByteArray salt;
    QByteArray hash;

    // The stored form, and its reading; nullopt for a text that is not a usable hash (unknown
    // scheme, bad base64, a salt or hash of the wrong size, a work factor out of range).
    QString text() const;
    static std::optional<TPasswordHash> parse(const QString& text);
};

// PBKDF2 (RFC 8018) with HMAC-SHA256 as its pseudo-random function.
QByteArray pbkdf2HmacSha256(const QByteArray& password, const QByteArray& salt, int iterations,
                            int length);

// Whether two byte strings are equal, in a time that depends on their lengths only.
bool constantTimeEquals(const QByteArray& a, const QByteArray& b);

// A hash of the password with a fresh random salt of 16 bytes.
TPasswordHash hashServicePassword(const QString& password,
                                  int iterations = servicePasswordIterations);
// Whether the typed text is the password the hash was made of. The empty text (what a
// cancelled dialog gives) never is.
bool passwordMatches(const TPasswordHash& stored, const QString& typed);

// The hash in the settings; the default password's when nothing is stored; nullopt when the
// stored value is unusable or the settings cannot be read, so that no password opens the
// service level until a new one is stored.
std::optional<TPasswordHash> readServicePasswordHash(const QSettings& settings);

// The check the window makes of a typed password.
bool verifyServicePassword(const QString& typed);
bool verifyServicePassword(const QSettings& settings, const QString& typed);

// Stores a hash of a new password; false for the empty text or when the settings cannot be
// written (the file then as it was). The settings file is created, or tightened to, owner read
// and write only, so other users cannot take the hash away to guess at.
bool storeServicePassword(const QString& password);
bool storeServicePassword(QSettings& settings, const QString& password);
