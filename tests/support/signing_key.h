#pragma once
// A laboratory's signing key made for a test with the openssl program, and poppler's pdfsig, a
// verifier of PDF signatures that this project did not write.

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

// Runs a tool; its standard output and error together, or the reason it did not run.
inline bool runTool(const QString& tool, const QStringList& args, QString& output) {
    const QString program = QStandardPaths::findExecutable(tool);
    if (program.isEmpty()) {
        output = tool + QStringLiteral(" is not installed");
        return false;
    }
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    if (!p.waitForFinished(60000)) {
        output = tool + QStringLiteral(" did not finish");
        return false;
    }
    output = QString::fromUtf8(p.readAll());
    return p.exitStatus() == QProcess::NormalExit;
}

// A self-signed certificate of the laboratory valid for the days given from now, with its RSA
// key, in the PKCS#12 file lab.p12 of the folder, protected by the passphrase. Empty when made,
// else what went wrong.
inline QString makeSigningKey(const QString& folder, const QString& passphrase, int days = 30) {
    const QDir dir(folder);
    QString output;
    if (!runTool(QStringLiteral("openssl"),
                 {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                  QStringLiteral("rsa:2048"), QStringLiteral("-nodes"), QStringLiteral("-keyout"),
                  dir.filePath(QStringLiteral("lab.key")), QStringLiteral("-out"),
                  dir.filePath(QStringLiteral("lab.crt")), QStringLiteral("-days"),
                  QString::number(days), QStringLiteral("-subj"),
                  QStringLiteral("/CN=Laboratorio Taratura Prova/O=Tarvik")},
                 output) ||
        !QFile::exists(dir.filePath(QStringLiteral("lab.crt"))))
        return QStringLiteral("openssl req: ") + output;
    if (!runTool(QStringLiteral("openssl"),
                 {QStringLiteral("pkcs12"), QStringLiteral("-export"), QStringLiteral("-inkey"),
                  dir.filePath(QStringLiteral("lab.key")), QStringLiteral("-in"),
                  dir.filePath(QStringLiteral("lab.crt")), QStringLiteral("-out"),
                  dir.filePath(QStringLiteral("lab.p12")), QStringLiteral("-passout"),
                  QStringLiteral("pass:") + passphrase},
                 output) ||
        !QFile::exists(dir.filePath(QStringLiteral("lab.p12"))))
        return QStringLiteral("openssl pkcs12: ") + output;
    return {};
}

// What pdfsig says of the file's signatures ("Signature is Valid." for a good one).
inline QString pdfsigReport(const QString& pdf) {
    QString output;
    runTool(QStringLiteral("pdfsig"), {pdf}, output);
    return output;
}
