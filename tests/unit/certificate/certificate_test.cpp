#include "history/certificate.h"
#include "i18n/translator.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

struct TTool {
    int status = -1;
    QByteArray out;
};

// A program of the PDF tools (poppler-utils, qpdf) on the file; status -1 when it is not installed.
TTool runTool(const QString& name, const QStringList& args) {
    const QString tool = QStandardPaths::findExecutable(name);
    if (tool.isEmpty())
        return {};
    QProcess p;
    p.start(tool, args);
    EXPECT_TRUE(p.waitForFinished(60000));
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2,
            p.readAllStandardOutput() + p.readAllStandardError()};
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

class Certificate : public ::testing::Test {
protected:
    void SetUp() override {
        translator.setSearchFolders({QStringLiteral(VESTRIMA_LANG_DIR)});
        ASSERT_FALSE(translator.open(QStringLiteral("English")));
    }
    TTranslator translator;

    // The certificate as qpdf checks it and pdftotext reads it back, one string per page.
    QStringList checkedText(const QByteArray& pdf) {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("c.pdf"));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(pdf);
        file.close();
        const TTool check = runTool(QStringLiteral("qpdf"), {QStringLiteral("--check"), path});
        if (check.status == -1)
            ADD_FAILURE() << "qpdf is not installed (scripts/install-deps installs it)";
        else
            EXPECT_EQ(check.status, 0) << check.out.toStdString();
        const TTool text = runTool(QStringLiteral("pdftotext"),
                                   {QStringLiteral("-layout"), path, QStringLiteral("-")});
        if (text.status == -1)
            ADD_FAILURE() << "pdftotext is not installed (package poppler-utils)";
        QStringList pages = QString::fromUtf8(text.out).split(QLatin1Char('\f'));
        if (!pages.isEmpty() && pages.last().trimmed().isEmpty())
            pages.removeLast();
        return pages;
    }
};

TEST_F(Certificate, pdfIsValidOnEveryPageCountWithEveryPointAndTheSameForTheSameSession) {
    struct Case {
        int points;
        int pages;
    };
    for (const Case c : {Case{0, 1}, Case{3, 1}, Case{40, 2}, Case{150, 4}}) {
        SCOPED_TRACE(c.points);
        const TCalibrationSession session = sampleSession(c.points);
        const TCertificatePdf pdf = certificatePdf(session, translator);
        EXPECT_TRUE(pdf.unshownTexts.isEmpty()) << pdf.unshownTexts.join(',').toStdString();
        EXPECT_EQ(pdf.bytes, certificatePdf(session, translator).bytes);
        const QStringList pages = checkedText(pdf.bytes);
        ASSERT_EQ(pages.size(), c.pages);
        EXPECT_TRUE(pages.last().contains(QStringLiteral("Page %1 of %1").arg(c.pages)));
        const QString all = pages.join(QLatin1Char('\n'));
        // Every point's words are on some page, each point on its own line.
        for (const TCalibrationPointRecord& p : session.points) {
            const QRegularExpression row(
                QStringLiteral("\\s%1\\s+%2\\s").arg(p.asFound).arg(p.asLeft));
            EXPECT_TRUE(row.match(all).hasMatch()) << p.asFound;
        }
        EXPECT_TRUE(all.contains(QStringLiteral("Niccolò (lab) \\ B")));
        EXPECT_TRUE(all.contains(QStringLiteral("24/123 (1572987)")));
        if (c.points == 0) {
            EXPECT_TRUE(
                all.contains(QStringLiteral("No calibration point was recorded in this session.")));
        }
    }
}

// Names in any script come back from the document exactly as they were stored; a character no
// installed font has is named once instead of being dropped silently.
TEST_F(Certificate, namesInEveryScriptAreSearchableTextOfTheDocument) {
    struct Case {
        const char* name;
        QString technician;
        bool mayBeUnshown;
    };
    const Case cases[] = {
        {"Latin", QStringLiteral("Anna Rossi"), false},
        {"Polish", QStringLiteral("Łukasz Żółć"), false},
        {"Greek", QStringLiteral("Γιώργος Παπαδόπουλος"), false},
        {"Chinese", QStringLiteral("王小明"), false},
        {"parentheses and backslashes", QStringLiteral("O'Brien (lab\\2) \\)("), false},
        // Drawn cut with an ellipsis to stay inside the page, yet searchable whole.
        {"very long", QStringLiteral("Anna Maria ") + QString(300, QLatin1Char('x')), false},
        {"emoji", QString::fromUtf8("Anna \xF0\x9F\x98\x80 Rossi"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TCalibrationSession session = sampleSession(1);
        session.technician = c.technician;
        const TCertificatePdf pdf = certificatePdf(session, translator);
        const QString text = checkedText(pdf.bytes).join(QLatin1Char('\n'));
        if (c.mayBeUnshown && !pdf.unshownTexts.isEmpty()) {
            EXPECT_EQ(pdf.unshownTexts, QStringList{c.technician});
            continue;
        }
        EXPECT_TRUE(pdf.unshownTexts.isEmpty()) << pdf.unshownTexts.join(',').toStdString();
        EXPECT_TRUE(text.contains(c.technician)) << text.toStdString();
    }
}

TEST_F(Certificate, textsFollowTheLanguageAndFallBackToEnglish) {
    const TCalibrationSession session = sampleSession(2);
    ASSERT_FALSE(translator.open(QStringLiteral("Italiano")));
    EXPECT_TRUE(checkedText(certificatePdf(session, translator).bytes)
                    .join('\n')
                    .contains(QStringLiteral("Certificato di taratura")));
    EXPECT_TRUE(certificateCsv(session, translator).contains("Come trovato,Come lasciato"));
    // A language file without the keys still gives a readable document.
    TTranslator empty;
    EXPECT_TRUE(checkedText(certificatePdf(session, empty).bytes)
                    .join('\n')
                    .contains(QStringLiteral("Calibration certificate")));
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
    EXPECT_EQ(pdf.readAll(), certificatePdf(session, translator).bytes);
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
