/*
 * Finds the laboratory's signing file from the settings and writes a signed certificate: one PDF
 * is built, signed at the current UTC time and written checked, and the unshown texts of that same
 * build are returned.
 */
#include "history/certificate_signature.h"

#include "history/certificate.h"
#include "link/checked_file.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>

QString certificateSigningFile() {
    const QSettings settings(QStringLiteral("Tarvik"), QStringLiteral("Vestrima"));
    const QString file =
        settings.value(QStringLiteral("History/SigningCertificate")).toString().trimmed();
    // An empty setting (unsigned) or an absolute path is returned as is; a relative name such as
    // lab.p12 is joined to the history file's folder.
    if (file.isEmpty() || !QDir::isRelativePath(file))
        return file;
    return QFileInfo(defaultHistoryFile()).dir().filePath(file);
}

QStringList writeSignedCertificatePdf(const TCalibrationSession& session,
                                      const TTranslator& translator, const QString& path,
                                      const TSigningKey& key) {
    const TCertificatePdf pdf = certificatePdf(session, translator);
    writeFileChecked(path, signPdf(pdf.bytes, key, QDateTime::currentDateTimeUtc(), translator));
    return pdf.unshownTexts;
}
