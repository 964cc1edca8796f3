#include "history/certificate.h"
#include "history/pdf_writer.h"
#include "i18n/translator.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <map>

namespace {

// The objects of a PDF file as its cross-reference table finds them, each checked to start
// where the table says; fails the test on any wrong offset.
std::map<int, QByteArray> objectsByXref(const QByteArray& pdf) {
    std::map<int, QByteArray> objects;
    const qsizetype start = pdf.lastIndexOf("startxref\n");
    EXPECT_GE(start, 0);
    EXPECT_TRUE(pdf.endsWith("%%EOF\n"));
    const qsizetype xref = pdf.mid(start + 10).split('\n').value(0).toLongLong();
    EXPECT_EQ(pdf.mid(xref, 5), "xref\n");
    const QList<QByteArray> lines = pdf.mid(xref).split('\n');
    const QList<QByteArray> range = lines.value(1).split(' ');
    EXPECT_EQ(range.value(0), "0");
    const int count = range.value(1).toInt();
    EXPECT_EQ(lines.value(2), "0000000000 65535 f ");
    const QRegularExpression size(QStringLiteral("/Size (\\d+)"));
    EXPECT_EQ(size.match(QString::fromLatin1(pdf.mid(xref))).captured(1).toInt(), count);
    for (int n = 1; n < count; ++n) {
        const QByteArray entry = lines.value(2 + n);
        // Every entry is exactly 20 bytes with its line feed.
        EXPECT_EQ(entry.size(), 19) << entry.constData();
        EXPECT_TRUE(entry.endsWith(" 00000 n ")) << entry.constData();
        const qsizetype offset = entry.left(10).toLongLong();
        const QByteArray head = QByteArray::number(n) + " 0 obj\n";
        EXPECT_EQ(pdf.mid(offset, head.size()), head) << "object " << n;
        const qsizetype end = pdf.indexOf("\nendobj\n", offset);
        objects[n] = pdf.mid(offset + head.size(), end - offset - head.size());
    }
    return objects;
}

// Each stream's /Length is the number of bytes between "stream" and "endstream".
void expectStreamLengths(const std::map<int, QByteArray>& objects) {
    for (const auto& [n, body] : objects) {
        const qsizetype stream = body.indexOf(">>\nstream\n");
        if (stream < 0)
            continue;
        const QRegularExpression length(QStringLiteral("/Length (\\d+)"));
        const qsizetype declared =
            length.match(QString::fromLatin1(body.left(stream))).captured(1).toLongLong();
        const qsizetype data = stream + 10;
        EXPECT_EQ(body.indexOf("\nendstream", data), data + declared) << "object " << n;
    }
}

TCalibrationSession sampleSession(int points) {
    TCalibrationSession s;
    s.id = 7;
    s.instrument.model = TModelKind::RGauge;
    s.instrument.modelName = QStringLiteral("R-GAUGE");
    s.instrument.serial = 0x0018007B; // 24/123
    s.instrument.revision = 0x01020304;
    s.instrument.port = QStringLiteral("COM3");
    s.user = QStringLiteral("bench");
    s.technician = QStringLiteral("Niccolò (lab) \\ B");
    s.started = QDateTime(QDate(2026, 12, 15), QTime(14, 0, 0), Qt::UTC);
    s.finished = QDateTime(QDate(2026, 12, 15), QTime(14, 30, 0), Qt::UTC);
    for (int i = 0; i < points; ++i) {
        TCalibrationPointRecord p;
        p.direction = i % 2 ? QStringLiteral("output") : QStringLiteral("input");
        p.point = QStringLiteral("4mA");
        p.registerNumber = 6;
        p.lowPoint = i % 3 != 0;
        if (i % 2)
            p.rawSent = 1000 + i;
        p.asFound = 50000 + static_cast<std::uint32_t>(i);
        p.asLeft = 60000 + static_cast<std::uint32_t>(i);
        p.succeeded = i != 1;
        p.time = s.started.addSecs(i);
        s.points.push_back(p);
    }
    return s;
}

TEST(PdfWriter, stringsAreEscapedAndWinAnsiCoded) {
    struct Case {
        const char* name;
        QString text;
        QByteArray literal;
    };
    const Case cases[] = {
        {"parentheses and backslash", QStringLiteral("a(b)c\\d"), "(a\\(b\\)c\\\\d)"},
        {"Italian accents are Latin-1", QStringLiteral("Però è già"), "(Per\xF2 \xE8 gi\xE0)"},
        {"dashes and euro from the WinAnsi extras", QStringLiteral("— – €"), "(\x97 \x96 \x80)"},
        {"outside the encoding", QStringLiteral("日本"), "(\?\?)"},
        {"a character beyond 16 bits is one mark", QString::fromUcs4(U"x\U0001F600y"), "(x?y)"},
        {"control characters", QStringLiteral("a\nb\x85"), "(a?b?)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TPdfWriter::literal(c.text), c.literal);
    }
}

TEST(PdfWriter, crossReferenceAndStreamLengthsMatchTheBytes) {
    TPdfWriter pdf;
    pdf.text(50, 70, QStringLiteral("Però (1) \\"), TPdfFont::Bold, 18);
    pdf.line(50, 80, 545, 80);
    pdf.newPage();
    pdf.text(50, 70, QStringLiteral("second"));
    const QByteArray file =
        pdf.document(QStringLiteral("Titolo è"), QDateTime::fromSecsSinceEpoch(0, Qt::UTC));
    EXPECT_TRUE(file.startsWith("%PDF-1.4\n"));
    const std::map<int, QByteArray> objects = objectsByXref(file);
    expectStreamLengths(objects);
    EXPECT_TRUE(file.contains("/Count 2"));
    EXPECT_TRUE(file.contains("/BaseFont /Helvetica-Bold /Encoding /WinAnsiEncoding"));
    EXPECT_TRUE(file.contains("/Producer (Vestrima) /CreationDate (D:19700101000000Z)"));
    EXPECT_TRUE(file.contains("<FEFF005400690074006F006C006F002000E8>"));
    EXPECT_TRUE(file.contains("(Per\xF2 \\(1\\) \\\\) Tj"));
    // From the top edge: the baseline 70 points down an A4 page.
    EXPECT_TRUE(file.contains("/F2 18 Tf 50 771.89 Td"));
}

TEST(PdfWriter, aValueTooLongForItsPlaceIsCutWithAnEllipsis) {
    struct Case {
        const char* name;
        QString text;
        double width;
        QString expected;
    };
    const QString longName = QStringLiteral("Anna Maria Ferri della Valle di Sopra e di Sotto");
    const Case cases[] = {
        {"fits", QStringLiteral("Anna Rossi"), 100, QStringLiteral("Anna Rossi")},
        {"exactly the width", QStringLiteral("iiii"),
         TPdfWriter::textWidth("iiii", TPdfFont::Regular, 10), QStringLiteral("iiii")},
        {"too long", longName, 100, QString()},
        {"room for nothing but the ellipsis", longName, 5, QString(QChar(0x2026))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString fitted = TPdfWriter::fitted(c.text, TPdfFont::Regular, 10, c.width);
        if (!c.expected.isNull()) {
            EXPECT_EQ(fitted, c.expected);
            continue;
        }
        ASSERT_TRUE(fitted.endsWith(QChar(0x2026)));
        const QString kept = fitted.chopped(1);
        EXPECT_TRUE(c.text.startsWith(kept));
        EXPECT_FALSE(kept.isEmpty());
        // The kept beginning and a full-em ellipsis stay inside the width.
        EXPECT_LE(TPdfWriter::textWidth(kept, TPdfFont::Regular, 10) + 10, c.width);
    }
}

class Certificate : public ::testing::Test {
protected:
    void SetUp() override {
        translator.setSearchFolders({QStringLiteral(VESTRIMA_LANG_DIR)});
        ASSERT_FALSE(translator.open(QStringLiteral("English")));
    }
    TTranslator translator;
};

TEST_F(Certificate, pdfIsWellFormedOnEveryPageCountAndTheSameForTheSameSession) {
    struct Case {
        int points;
        int pages;
    };
    for (const Case c : {Case{0, 1}, Case{3, 1}, Case{40, 2}, Case{150, 4}}) {
        SCOPED_TRACE(c.points);
        const TCalibrationSession session = sampleSession(c.points);
        const QByteArray pdf = certificatePdf(session, translator);
        const std::map<int, QByteArray> objects = objectsByXref(pdf);
        expectStreamLengths(objects);
        EXPECT_TRUE(pdf.contains("/Count " + QByteArray::number(c.pages) + " >>"));
        EXPECT_TRUE(pdf.contains("(Page " + QByteArray::number(c.pages) + " of " +
                                 QByteArray::number(c.pages) + ")"));
        EXPECT_EQ(pdf, certificatePdf(session, translator));
        // Every point's words are on some page; the technician's name is escaped.
        for (const TCalibrationPointRecord& p : session.points) {
            EXPECT_TRUE(pdf.contains("(" + QByteArray::number(p.asFound) + ") Tj"));
            EXPECT_TRUE(pdf.contains("(" + QByteArray::number(p.asLeft) + ") Tj"));
        }
        EXPECT_TRUE(pdf.contains("(Niccol\xF2 \\(lab\\) \\\\ B) Tj"));
        EXPECT_TRUE(pdf.contains("(24/123 (1572987)) Tj") ||
                    pdf.contains("(24/123 \\(1572987\\)) Tj"));
        if (c.points == 0) {
            EXPECT_TRUE(pdf.contains("(No calibration point was recorded in this session.)"));
        }
    }
}

TEST_F(Certificate, textsFollowTheLanguageAndFallBackToEnglish) {
    const TCalibrationSession session = sampleSession(2);
    ASSERT_FALSE(translator.open(QStringLiteral("Italiano")));
    EXPECT_TRUE(certificatePdf(session, translator).contains("(Certificato di taratura) Tj"));
    EXPECT_TRUE(certificateCsv(session, translator).contains("Come trovato,Come lasciato"));
    // A language file without the keys still gives a readable document.
    TTranslator empty;
    EXPECT_TRUE(certificatePdf(session, empty).contains("(Calibration certificate) Tj"));
    EXPECT_TRUE(
        certificateCsv(session, empty)
            .startsWith(
                "Calibration session,Instrument model,Serial number,Time (UTC),Direction,Point,"
                "Register,Half,Value sent,As found,As left,Result\r\n"));
}

TEST_F(Certificate, csvQuotesTheFieldsThatNeedIt) {
    TCalibrationSession session = sampleSession(2);
    session.instrument.modelName = QStringLiteral("R-GAUGE, \"special\"");
    session.points[0].point = QStringLiteral(" 4mA");
    const QList<QByteArray> lines = certificateCsv(session, translator).split('\n');
    ASSERT_EQ(lines.size(), 4); // header, two points, nothing after the last line end
    EXPECT_EQ(lines[3], "");
    EXPECT_EQ(lines[1], "7,\"R-GAUGE, \"\"special\"\"\",24/123,2026-12-15T14:00:00Z,input,\" "
                        "4mA\",6,high,,50000,60000,done\r");
    EXPECT_EQ(lines[2], "7,\"R-GAUGE, \"\"special\"\"\",24/123,2026-12-15T14:00:01Z,output,4mA,6,"
                        "low,1001,50001,60001,failed\r");
}

TEST_F(Certificate, writesReplaceTheTargetAndAFailureNamesTheFile) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const TCalibrationSession session = sampleSession(3);
    const QString pdfPath = dir.filePath(QStringLiteral("cert.pdf"));
    const QString csvPath = dir.filePath(QStringLiteral("cert.csv"));
    {
        QFile old(pdfPath);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("an older, longer file that must not leave a tail behind it");
    }
    writeCertificatePdf(session, translator, pdfPath);
    writeCertificateCsv(session, translator, csvPath);
    QFile pdf(pdfPath);
    ASSERT_TRUE(pdf.open(QIODevice::ReadOnly));
    EXPECT_EQ(pdf.readAll(), certificatePdf(session, translator));
    QFile csv(csvPath);
    ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
    EXPECT_EQ(csv.readAll(), certificateCsv(session, translator));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 2); // no temporary file left

    const QString targets[] = {
        dir.filePath(QStringLiteral("missing/cert.pdf")), // the folder does not exist
        dir.path(),                                       // a folder, not a file
    };
    for (const QString& target : targets) {
        SCOPED_TRACE(target.toStdString());
        try {
            writeCertificatePdf(session, translator, target);
            ADD_FAILURE() << "no error";
        } catch (const TError& e) {
            EXPECT_TRUE(e.message().contains(target)) << e.message().toStdString();
        }
        try {
            writeCertificateCsv(session, translator, target);
            ADD_FAILURE() << "no error";
        } catch (const TError& e) {
            EXPECT_TRUE(e.message().contains(target)) << e.message().toStdString();
        }
    }
}

} // namespace
