/*
 * Hashes, checks and stores the service password as PBKDF2-HMAC-SHA256 with a random salt for each
 * password. hashServicePassword and passwordMatches both derive through pbkdf2HmacSha256 and wipe
 * the UTF-8 copy of the text afterwards. TPasswordHash::text and parse turn the result into the
 * single settings string and back. readServicePasswordHash falls back to the default hash only
 * when the key is absent, and verifyServicePassword compares the derived bytes with
 * constantTimeEquals.
 */
#include "config/service_password.h"
#include "link/checked_file.h"

#include <QCryptographicHash>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>
#include <QSettings>
#include <QStringList>
#include <QVariant>
#include <algorithm>

namespace {

const QString settingKey = QStringLiteral("ServicePassword");
const QString scheme = QStringLiteral("pbkdf2-sha256");

constexpr int saltLength = 16;
constexpr int hashLength = 32;
// A stored hash is taken with any salt of reasonable size and a work factor that neither makes
// it trivial nor freezes the window.
constexpr int minSaltLength = 8;
constexpr int maxSaltLength = 64;
constexpr int minIterations = 1000;
constexpr int maxIterations = 10000000;

// Overwrites a buffer that held a password before it is released.
void wipe(QByteArray& bytes) {
    std::fill(bytes.begin(), bytes.end(), '\0');
    bytes.clear();
}

std::optional<QByteArray> fromBase64(const QString& text) {
    const QByteArray::FromBase64Result decoded =
        QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    // Empty text decodes to no bytes without any error, so it has to be refused explicitly here.
    if (!decoded || text.isEmpty())
        return std::nullopt;
    return *decoded;
}

} // namespace

QString TPasswordHash::text() const {
    return QStringLiteral("%1$%2$%3$%4")
        .arg(scheme)
        .arg(iterations)
        .arg(QString::fromLatin1(salt.toBase64()), QString::fromLatin1(hash.toBase64()));
}

std::optional<TPasswordHash> TPasswordHash::parse(const QString& text) {
    const QStringList parts = text.split(QLatin1Char('$'));
    // Base64 never contains '$', so a well-formed value splits into exactly four parts.
    if (parts.size() != 4 || parts[0] != scheme)
        return std::nullopt;
    bool ok = false;
    const int iterations = parts[1].toInt(&ok);
    if (!ok || iterations < minIterations || iterations > maxIterations)
        return std::nullopt;
    const std::optional<QByteArray> salt = fromBase64(parts[2]);
    const std::optional<QByteArray> hash = fromBase64(parts[3]);
    // The salt may be 8 to 64 bytes, but the hash must be exactly 32 bytes, and passwordMatches
    // derives to that same length.
    if (!salt || salt->size() < minSaltLength || salt->size() > maxSaltLength || !hash ||
        hash->size() != hashLength)
        return std::nullopt;
    return TPasswordHash{iterations, *salt, *hash};
}

QByteArray pbkdf2HmacSha256(const QByteArray& password, const QByteArray& salt, int iterations,
                            int length) {
    QMessageAuthenticationCode mac(QCryptographicHash::Sha256, password);
    QByteArray derived;
    derived.reserve(length);
    // Each block is the HMAC, keyed with the password, of the salt followed by the block index as
    // four big-endian bytes, and is then iterated. With length 32 the loop runs once, because one
    // SHA-256 output is 32 bytes.
    for (quint32 block = 1; derived.size() < length; ++block) {
        QByteArray first = salt;
        first.append(char(block >> 24)).append(char(block >> 16));
        first.append(char(block >> 8)).append(char(block));
        mac.reset();
        mac.addData(first);
        QByteArray u = mac.result();
        QByteArray t = u;
        // T is the XOR of U1 through Uc. An iteration count of 1 or less skips this loop and
        // leaves T equal to U1.
        for (int i = 1; i < iterations; ++i) {
            mac.reset();
            mac.addData(u);
            u = mac.result();
            for (qsizetype k = 0; k < t.size(); ++k)
                t[k] = char(t[k] ^ u[k]);
        }
        // The last block is cut to the bytes still missing: for length 40, block 1 gives 32 bytes
        // and block 2 adds 8.
        derived.append(t.left(length - derived.size()));
    }
    return derived;
}

bool constantTimeEquals(const QByteArray& a, const QByteArray& b) {
    if (a.size() != b.size())
        return false;
    unsigned char difference = 0;
    // Differences are ORed into one byte with no early exit, so a mismatch at byte 0 costs as much
    // time as one at byte 31.
    for (qsizetype i = 0; i < a.size(); ++i)
        difference |= static_cast<unsigned char>(a[i] ^ b[i]);
    return difference == 0;
}

TPasswordHash hashServicePassword(const QString& password, int iterations) {
    TPasswordHash result;
    result.iterations = iterations;
    result.salt.resize(saltLength);
    QRandomGenerator::system()->generate(result.salt.begin(), result.salt.end());
    QByteArray bytes = password.toUtf8();
    result.hash = pbkdf2HmacSha256(bytes, result.salt, iterations, hashLength);
    wipe(bytes);
    return result;
}

bool passwordMatches(const TPasswordHash& stored, const QString& typed) {
    if (typed.isEmpty())
        return false;
    QByteArray bytes = typed.toUtf8();
    // The typed text is derived with the stored salt, count and length, so the result matches the
    // stored hash only when the password is the same.
    const QByteArray derived =
        pbkdf2HmacSha256(bytes, stored.salt, stored.iterations, int(stored.hash.size()));
    wipe(bytes);
    return constantTimeEquals(derived, stored.hash);
}

std::optional<TPasswordHash> readServicePasswordHash(const QSettings& settings) {
    // Settings that cannot be read might hold a password; the default does not stand in then.
    if (settings.status() != QSettings::NoError)
        return std::nullopt;
    const QVariant value = settings.value(settingKey);
    if (!value.isValid()) {
        // The default is hashed once per run, like any stored password.
        static const TPasswordHash defaultHash = hashServicePassword(defaultServicePassword);
        return defaultHash;
    }
    // A value of any other type, such as a list, is refused rather than converted.
    if (value.typeId() != QMetaType::QString)
        return std::nullopt;
    return TPasswordHash::parse(value.toString());
}

bool verifyServicePassword(const QString& typed) {
    const QSettings settings(QStringLiteral("Tarvik"), QStringLiteral("Vestrima"));
    return verifyServicePassword(settings, typed);
}

bool verifyServicePassword(const QSettings& settings, const QString& typed) {
    const std::optional<TPasswordHash> stored = readServicePasswordHash(settings);
    return stored && passwordMatches(*stored, typed);
}

bool storeServicePassword(const QString& password) {
    // A non-empty refusal text means the user settings must not be written, so nothing is hashed.
    if (!userSettingsWriteRefusal().isEmpty())
        return false;
    QSettings settings(QStringLiteral("Tarvik"), QStringLiteral("Vestrima"));
    return storeServicePassword(settings, password);
}

bool storeServicePassword(QSettings& settings, const QString& password) {
    if (password.isEmpty() || !settingsWriteRefusal(settings).isEmpty())
        return false;
    settings.setValue(settingKey, hashServicePassword(password).text());
    // Success is what syncPrivateSettings returns, since setValue reports nothing.
    return syncPrivateSettings(settings);
}
