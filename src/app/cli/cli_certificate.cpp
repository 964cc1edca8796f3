/*
 * Writes the certificate of a stored calibration session as a PDF, signed with a laboratory key
 * when asked, and its points as CSV, for the certificate command. The arguments are checked first.
 * The session is then read from the instrument history; any details given on the command line are
 * merged in, stored and read back. The signing key is loaded after that, and only then are files
 * or standard output written. Each failure prints one line on err and returns its exit status.
 */
#include "app/cli/cli_certificate.h"

#include "app/cli/cli.h"
#include "app/cli/cli_arguments.h"
#include "app/cli/cli_details.h"
#include "app/cli/cli_output.h"
#include "app/cli/cli_password.h"
#include "config/excerpt.h"
#include "history/certificate.h"
#include "history/certificate_signature.h"
#include "history/history_store.h"
#include "i18n/language_setting.h"
#include "i18n/translator.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include <optional>
#include <sys/stat.h>

namespace {

// Session is the positive number taken from the first word. An empty csv or sign means that output
// or the signature is not wanted.
struct TCertificateArgs {
    qint64 session = 0;
    QString pdf;
    QString csv;
    QString sign;                // the laboratory's PKCS#12 file, when the PDF is signed
    TCalibrationDetails details; // stored with the session before the certificate is written
};

// Two names of one file: the same path written differently, or links to one file.
bool sameFile(const QString& a, const QString& b) {
    const QFileInfo first(a);
    const QFileInfo second(b);
    // Equal absolute paths catch "a.pdf" against "./a.pdf" without touching the disk. A file that
    // does not exist yet can only match this way.
    if (first.absoluteFilePath() == second.absoluteFilePath())
        return true;
    struct stat sa {};
    struct stat sb {};
    // Both names must give the same device and inode. stat follows symbolic links, so a link and
    // its target, or two hard links, match. If either stat fails, for example because the CSV is
    // not written yet, the names count as different.
    return ::stat(QFile::encodeName(a).constData(), &sa) == 0 &&
           ::stat(QFile::encodeName(b).constData(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

// nullopt after the usage line was printed.
std::optional<TCertificateArgs> parseArgs(const QStringList& args, QTextStream& err) {
    // Returning std::nullopt from the lambda lets each error path leave parseArgs in one
    // statement, after the message has been printed.
    const auto bad = [&](const QString& why) {
        err << "vestrima-cli: " << why << " (see vestrima-cli --help)" << Qt::endl;
        return std::nullopt;
    };
    TCommandArgs given;
    try {
        // The certificate entry is in the command table, so the lookup is dereferenced unchecked.
        // A parse error arrives as TUsageError carrying the text to print.
        given = parseCommandWords(*findCommandSpec(QStringLiteral("certificate")), args);
    } catch (const TUsageError& e) {
        return bad(e.message);
    }
    TCertificateArgs parsed;
    parsed.details = calibrationDetailsOf(given);
    // The table marks --pdf as required, and this unchecked dereference depends on that.
    parsed.pdf = *given.value("--pdf");
    parsed.csv = given.value("--csv").value_or(QString());
    parsed.sign = given.value("--sign").value_or(QString());
    bool ok = false;
    parsed.session = given.words[0].toLongLong(&ok);
    // Worked cases: "12" passes. "0" and "-3" fail the sign test. "12x" fails the conversion.
    // "+12" converts but is refused by the prefix test, so only plain digits name a session.
    if (!ok || parsed.session <= 0 || given.words[0].startsWith(QLatin1Char('+')))
        return bad(QStringLiteral("\"%1\" is not a calibration session number")
                       .arg(excerpt(given.words[0])));
    // The points would overwrite the document they belong to.
    if (!parsed.csv.isEmpty() && sameFile(parsed.pdf, parsed.csv))
        return bad(QStringLiteral("--pdf and --csv name the same file"));
    // A PDF and a CSV both given as "-" never get this far: both resolve to the same absolute path
    // in the working directory, so sameFile refuses them.
    return parsed;
}

// The laboratory's key, read with the passphrase from the environment, else from the terminal
// (not echoed) or the first line of the input; never from an argument, which other users of the
// computer can see. nullopt when the key is there, else the exit status after the reason.
std::optional<int> loadKey(const QString& file, const TTranslator& translator,
                           std::optional<TSigningKey>& key, QTextStream& err) {
    QByteArray passphrase;
    // The variable wins whenever it is set, even when it is empty, and then nothing is read from
    // the terminal or the input.
    if (qEnvironmentVariableIsSet(signingPassphraseVariable)) {
        passphrase = qgetenv(signingPassphraseVariable);
    } else {
        QString why;
        std::optional<QByteArray> line =
            readSecretLine(STDIN_FILENO, err, "Passphrase of the signing certificate: ", why);
        if (!line) {
            err << "vestrima-cli: no passphrase for " << file << ": " << why << " (or set "
                << signingPassphraseVariable << "); nothing written" << Qt::endl;
            // A missing passphrase is a usage error, while a key that fails to load below is a
            // file error.
            return CliUsage;
        }
        passphrase = std::move(*line);
    }
    try {
        key.emplace(TSigningKey::load(file, passphrase, translator));
    } catch (const TSigningError& e) {
        passphrase.fill('\0');
        // Line breaks in the signing error become spaces, so the error stays on one line of err.
        err << "vestrima-cli: " << QString(e.message()).replace(QLatin1Char('\n'), QLatin1Char(' '))
            << Qt::endl;
        return CliFile;
    }
    passphrase.fill('\0');
    return std::nullopt;
}

} // namespace

void warnUnshownTexts(const QStringList& texts, QTextStream& err) {
    if (texts.isEmpty())
        return;
    QStringList quoted;
    for (const QString& text : texts)
        quoted << QLatin1Char('"') + excerpt(text) + QLatin1Char('"');
    err << "vestrima-cli: warning: no installed font shows every character of "
        << quoted.join(QStringLiteral(", ")) << "; the certificate shows a box in their place"
        << Qt::endl;
}

int runCertificateCommand(const QStringList& args, QTextStream& out, QTextStream& err) {
    const std::optional<TCertificateArgs> parsed = parseArgs(args, err);
    if (!parsed)
        return CliUsage;

    std::optional<TCalibrationSession> session;
    try {
        THistoryStore store(historyConnectionFromSettings());
        session = store.calibrationSession(parsed->session);
        // Details are written only when at least one was given, merged over the stored ones by
        // overriddenBy. This happens before the key is read, so the details stay stored even if
        // signing fails later.
        if (session && parsed->details != TCalibrationDetails{}) {
            store.setCalibrationDetails(session->id,
                                        session->details.overriddenBy(parsed->details));
            // As stored, with the hash of the details' link.
            session = store.calibrationSession(session->id);
        }
    } catch (const TError& e) {
        err << "vestrima-cli: " << e.message() << Qt::endl;
        return CliFile;
    }
    // An unknown session is a usage error, whereas a history that cannot be opened or read was a
    // file error above.
    if (!session) {
        err << "vestrima-cli: calibration session " << parsed->session
            << " is not in the instrument history" << Qt::endl;
        return CliUsage;
    }

    // The document speaks the user's language, as the window does.
    TTranslator& translator = TTranslator::instance();
    // The translator is opened at most once per process; if it is already loaded, its language is
    // kept.
    if (!translator.isLoaded())
        translator.open(readLanguage());
    std::optional<TSigningKey> key;
    if (!parsed->sign.isEmpty()) {
        // The key is loaded before anything is written, so a wrong passphrase or an unreadable key
        // leaves no PDF or CSV behind.
        const std::optional<int> failed = loadKey(parsed->sign, translator, key, err);
        if (failed)
            return *failed;
    }
    // "-" is the standard output; what was written where is then said on stderr.
    const bool toStandardOutput =
        parsed->pdf == QLatin1String("-") || parsed->csv == QLatin1String("-");
    // Whenever either output is "-", status lines go to err, so they never mix into the PDF or CSV
    // bytes on out.
    QTextStream& say = toStandardOutput ? err : out;
    try {
        QStringList unshown;
        if (parsed->pdf == QLatin1String("-")) {
            // For standard output the PDF is built in memory. When signing, those bytes are signed
            // with the current UTC time before being written.
            TCertificatePdf pdf = certificatePdf(*session, translator);
            writeRawOutput(
                out, key ? signPdf(pdf.bytes, *key, QDateTime::currentDateTimeUtc(), translator)
                         : pdf.bytes);
            unshown = pdf.unshownTexts;
        } else {
            // The file writers return the texts that no installed font could show, which the
            // in-memory path takes from pdf.unshownTexts.
            unshown = key ? writeSignedCertificatePdf(*session, translator, parsed->pdf, *key)
                          : writeCertificatePdf(*session, translator, parsed->pdf);
        }
        warnUnshownTexts(unshown, err);
        say << (key ? "signed certificate" : "certificate") << " of calibration session "
            << session->id << " written to "
            << (parsed->pdf == QLatin1String("-") ? QStringLiteral("standard output") : parsed->pdf)
            << Qt::endl;
        // The CSV is written after the PDF, so a CSV failure returns CliFile with the PDF already
        // written.
        if (parsed->csv == QLatin1String("-")) {
            writeRawOutput(out, certificateCsv(*session, translator));
            say << "points of calibration session " << session->id << " written to standard output"
                << Qt::endl;
        } else if (!parsed->csv.isEmpty()) {
            writeCertificateCsv(*session, translator, parsed->csv);
            say << "points of calibration session " << session->id << " written to " << parsed->csv
                << Qt::endl;
        }
    } catch (const TError& e) {
        err << "vestrima-cli: " << e.message() << Qt::endl;
        return CliFile;
    }
    return CliOk;
}
