#pragma once
// Electronic signatures of the documents Vestrima writes: the laboratory's key and certificate
// from a PKCS#12 file, and a PDF signed with them as PDF readers check it (PAdES: a detached CMS
// signature over the bytes of the file around the signature itself, with the signing certificate
// named in a signed attribute, appended to the document as an incremental update).
#include "link/errors.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <memory>

class TTranslator;

// A key that cannot be used, or a document that cannot be signed; the text, in the user's
// language, says which file and why. Nothing has been written when it is raised.
class TSigningError : public TError {
public:
    using TError::TError;
};

class TSigningKey {
public:
    // Reads the key and its certificate (and any chain that comes with them) from the PKCS#12
    // file. Raises TSigningError for a file that cannot be read or is no PKCS#12 file, a wrong
    // passphrase, a file without a key and its certificate, and a certificate that is not valid
    // at the time given (expired or not yet valid).
    static TSigningKey load(const QString& path, const QByteArray& passphrase,
                            const TTranslator& translator,
                            const QDateTime& now = QDateTime::currentDateTimeUtc());
    ~TSigningKey();
    TSigningKey(TSigningKey&&) noexcept;
    TSigningKey& operator=(TSigningKey&&) noexcept;

    // The certificate's subject, one line ("CN=Laboratorio Taratura, O=...").
    QString subject() const;

    struct TKeys;
    const TKeys& keys() const { return *held; }

private:
    explicit TSigningKey(std::unique_ptr<TKeys> keys);
    std::unique_ptr<TKeys> held;
};

// The PDF with a signature of the key appended, dated time. Takes a PDF with a classic
// cross-reference table, as the certificates are written; raises TSigningError for another.
QByteArray signPdf(const QByteArray& pdf, const TSigningKey& key, const QDateTime& time,
                   const TTranslator& translator);
