#pragma once
// Signed calibration certificates: the laboratory's PKCS#12 file named in the settings, and the
// one way both programs write a signed certificate.
#include "history/history_store.h"
#include "history/pdf_signature.h"

#include <QString>
#include <QStringList>

class TTranslator;

// The laboratory's signing key and certificate, a PKCS#12 file (settings
// "History/SigningCertificate"); empty when certificates are not signed. A relative name is taken
// in the user's data folder, beside the history.
QString certificateSigningFile();

// The environment variable a script gives the passphrase in, never an argument.
inline constexpr const char* signingPassphraseVariable = "VESTRIMA_SIGN_PASSPHRASE";

// The certificate PDF of the session, signed with the key, written checked (writeFileChecked):
// the file holds the signed document or, after any failure, what it held before. Returns the
// unshown texts as writeCertificatePdf does; raises TSigningError or TFileWriteError.
QStringList writeSignedCertificatePdf(const TCalibrationSession& session,
                                      const TTranslator& translator, const QString& path,
                                      const TSigningKey& key);
