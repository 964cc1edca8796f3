// Signed certificates, checked by poppler's pdfsig: a signature over the whole document that a
// reader finds valid, one changed byte that it finds, and keys that cannot sign refused with the
// reason before anything is written.

#include "history/certificate.h"
#include "history/certificate_signature.h"
#include "history/pdf_signature.h"
#include "i18n/translator.h"
#include "link/checked_file.h"
#include "support/signing_key.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <openssl/cms.h>
#include <openssl/objects.h>

namespace {

const QByteArray passphrase = "segreto di laboratorio";

TCalibrationSession session() {
    TCalibrationSession s;
    s.id = 12;
    s.instrument = {TModelKind::RGauge, QStringLiteral("R-GAUGE"), 0x001A0002u, 0x01020304u,
                    QStringLiteral("COM3")};
    s.user = QStringLiteral("banco2");
    s.technician = QStringLiteral("Anna Rossi");
    s.started = QDateTime(QDate(2026, 3, 14), QTime(9, 0), Qt::UTC);
    s.finished = s.started.addSecs(1800);
    s.hash = QString(64, QLatin1Char('a'));
    TCalibrationPointRecord p;
    p.direction = QStringLiteral("input");
    p.point = QStringLiteral("4mA");
    p.registerNumber = 12;
    p.asFound = 0x0100;
    p.asLeft = 0x0123;
    p.succeeded = true;
    s.points = {p};
    return s;
}

class Signature : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        folder = new QTemporaryDir;
        made = makeSigningKey(folder->path(), QString::fromUtf8(passphrase));
    }
    static void TearDownTestSuite() {
        delete folder;
        folder = nullptr;
    }
    void SetUp() override {
        if (!made.isEmpty())
            FAIL() << made.toStdString();
    }
    static QString p12() { return folder->filePath(QStringLiteral("lab.p12")); }
    static QString file(const char* name) { return folder->filePath(QLatin1String(name)); }

    static QTemporaryDir* folder;
    static QString made;
    TTranslator translator; // no language file: the English texts
};

QTemporaryDir* Signature::folder = nullptr;
QString Signature::made;

// The CMS structure in the document's /Contents, as DER.
QByteArray signatureOf(const QByteArray& pdf) {
    const qsizetype at = pdf.lastIndexOf("/Contents <");
    const qsizetype end = pdf.indexOf('>', at);
    // The room left over is zeros after the structure, which its own length ends.
    return QByteArray::fromHex(pdf.mid(at + 11, end - at - 11));
}

TEST_F(Signature, signedCertificateIsValidAndOneChangedByteIsFound) {
    const TSigningKey key = TSigningKey::load(p12(), passphrase, translator);
    EXPECT_TRUE(key.subject().contains(QStringLiteral("Laboratorio Taratura Prova")));
    const QByteArray plain = certificatePdf(session(), translator).bytes;
    const QByteArray signedPdf = signPdf(plain, key, QDateTime::currentDateTimeUtc(), translator);
    // An incremental update: the document as written, and the signature after it.
    EXPECT_TRUE(signedPdf.startsWith(plain));
    writeFileChecked(file("signed.pdf"), signedPdf);
    const QString report = pdfsigReport(file("signed.pdf"));
    EXPECT_TRUE(report.contains(QStringLiteral("Signature is Valid."))) << report.toStdString();
    EXPECT_TRUE(report.contains(QStringLiteral("ETSI.CAdES.detached"))) << report.toStdString();
    EXPECT_TRUE(report.contains(QStringLiteral("Total document signed"))) << report.toStdString();
    EXPECT_TRUE(report.contains(QStringLiteral("Laboratorio Taratura Prova")))
        << report.toStdString();

    // CAdES names the signing certificate in a signed attribute.
    const QByteArray der = signatureOf(signedPdf);
    const auto* bytes = reinterpret_cast<const unsigned char*>(der.constData());
    CMS_ContentInfo* cms = d2i_CMS_ContentInfo(nullptr, &bytes, long(der.size()));
    ASSERT_NE(cms, nullptr);
    STACK_OF(CMS_SignerInfo)* signers = CMS_get0_SignerInfos(cms);
    ASSERT_EQ(sk_CMS_SignerInfo_num(signers), 1);
    EXPECT_GE(CMS_signed_get_attr_by_NID(sk_CMS_SignerInfo_value(signers, 0),
                                         NID_id_smime_aa_signingCertificateV2, -1),
              0);
    CMS_ContentInfo_free(cms);

    // One byte of the signed range changed (the document's creator, "Vestrima"): not valid.
    QByteArray changed = signedPdf;
    const qsizetype creator = changed.indexOf("Vestrima");
    ASSERT_GT(creator, 0);
    changed[creator + 7] = 'o';
    writeFileChecked(file("changed.pdf"), changed);
    const QString changedReport = pdfsigReport(file("changed.pdf"));
    EXPECT_TRUE(changedReport.contains(QStringLiteral("Signature #1")))
        << changedReport.toStdString();
    EXPECT_FALSE(changedReport.contains(QStringLiteral("Signature is Valid.")))
        << changedReport.toStdString();
}

TEST_F(Signature, keysThatCannotSignAreRefusedWithTheReason) {
    {
        QFile text(file("notes.p12"));
        ASSERT_TRUE(text.open(QIODevice::WriteOnly));
        text.write("not a key\n");
    }
    const QDateTime now = QDateTime::currentDateTimeUtc();
    struct Case {
        const char* name;
        QString path;
        QByteArray passphrase;
        QDateTime at;
        const char* says;
    } cases[] = {
        {"a wrong passphrase", p12(), "segreto", now, "passphrase of the signing certificate"},
        {"no passphrase", p12(), "", now, "passphrase of the signing certificate"},
        {"no file", file("missing.p12"), passphrase, now, "cannot be used"},
        {"not a PKCS#12 file", file("notes.p12"), passphrase, now, "not a PKCS#12 file"},
        {"an expired certificate", p12(), passphrase, now.addDays(31), "expired on"},
        {"a certificate not valid yet", p12(), passphrase, now.addDays(-2), "valid only from"},
    };
    for (const Case& c : cases) {
        try {
            TSigningKey::load(c.path, c.passphrase, translator, c.at);
            ADD_FAILURE() << c.name << ": the key was taken";
        } catch (const TSigningError& e) {
            EXPECT_TRUE(e.message().contains(QLatin1String(c.says))) << c.name << ": " << e.what();
            EXPECT_TRUE(e.message().contains(c.path)) << c.name << ": " << e.what();
        }
    }
}

// The signed certificate is written whole or not at all: a folder that is not there is an error
// naming the file, and nothing is left behind.
TEST_F(Signature, signedCertificateThatCannotBeWrittenLeavesNothing) {
    const TSigningKey key = TSigningKey::load(p12(), passphrase, translator);
    const QString path = file("missing/certificate.pdf");
    try {
        writeSignedCertificatePdf(session(), translator, path, key);
        ADD_FAILURE() << "written";
    } catch (const TFileWriteError& e) {
        EXPECT_TRUE(e.message().contains(path)) << e.what();
    }
    EXPECT_FALSE(QFile::exists(path));
    // A PDF the signer cannot take (no cross-reference table) is refused, not mangled.
    EXPECT_THROW(
        signPdf("%PDF-1.5\nnot a document\n", key, QDateTime::currentDateTimeUtc(), translator),
        TSigningError);
}

} // namespace
