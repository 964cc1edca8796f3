/*
 * Tests the calibration certificate's PDF and CSV output by building sessions in code, rendering
 * them, and reading the PDF back through the external qpdf and pdftotext programs. sampleSession
 * and fullSession build the inputs. The Certificate fixture fixes the time zone and language, then
 * turns PDF bytes into page text or word boxes through temporary files. Each test compares that
 * text, or the CSV split into lines and fields, with literal expected strings. A missing tool is
 * reported as a test failure, not a skip. isolatedText, csvLine and the two writers that save to a
 * path are also tested directly.
 */
#include "history/certificate.h"
#include "history/isolated_text.h"
#include "i18n/translator.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <ctime>
#include <gtest/gtest.h>

namespace {

// Outcome of one external program run; the default status of -1 is what runTool returns when the
// program is not on the search path.
struct TTool {
    int status = -1;
    QByteArray out;
};

// A program of the PDF tools (poppler-utils, qpdf) on the file; status -1 when it is not installed.
TTool runTool(const QString& name, const QStringList& args) {
    // findExecutable searches PATH and returns an empty string when nothing is found, so the test
    // carries on with status -1 instead of failing to start a process.
    const QString tool = QStandardPaths::findExecutable(name);
    if (tool.isEmpty())
        return {};
    QProcess p;
    p.start(tool, args);
    // Waits up to 60 seconds; a timeout is recorded as a failed expectation but the output read so
    // far is still returned.
    EXPECT_TRUE(p.waitForFinished(60000));
    // A crash gives -2 so it can't be mistaken for exit code 0. stdout and stderr are joined so a
    // failure message shows both.
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2,
            p.readAllStandardOutput() + p.readAllStandardError()};
}

// Builds a session whose point values follow the index i. Even points are inputs; odd ones are
// outputs with a sent value of 1000+i. Only multiples of three are high points, and point 1 alone
// fails. As found is 50000+i and as left 60000+i, so each row's pair of numbers is unique and
// every difference is +10000. Times step by one second from the start. Zero points gives an empty
// session.
TCalibrationSession sampleSession(int points) {
    TCalibrationSession s;
    s.id = 7;
    s.instrument.model = TModelKind::RGauge;
    s.instrument.modelName = QStringLiteral("R-GAUGE");
    // The tests expect this shown as 24/123 followed by its decimal value 1572987, which is 24 ×
    // 65536 + 123.
    s.instrument.serial = 0x0018007B; // 24/123
    s.instrument.revision = 0x01020304;
    s.instrument.port = QStringLiteral("COM3");
    s.user = QStringLiteral("bench");
    // Parentheses and a backslash have meaning inside PDF literal strings, so this name checks
    // that they survive writing and extraction.
    s.technician = QStringLiteral("Niccolò (lab) \\ B");
    // Times are stored in UTC; with the fixture's zone, 14:00 UTC prints as 15:00 CET.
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

// A session with a point of every kind and every detail given, as a laboratory fills it in: the
// partner's word and the readings of every input and output point, a meter's check, a refused
// point, flow rows, the reference's uncertainty and the guarded decision rule.
TCalibrationSession fullSession() {
    TCalibrationSession s = sampleSession(0);
    struct Point {
        const char* direction;
        const char* point;
        std::uint8_t number;
        bool low;
        std::optional<std::int64_t> sent;
        std::uint32_t asFound;
        std::uint32_t asLeft;
        std::optional<std::uint32_t> other;
        int type;
        std::vector<double> readings;
        bool answered;
    };
    // Flow rows pack the velocity into the upper 16 bits and the ADC count into the lower 16, so
    // (100 << 16) | 2576 is velocity 100, count 2576. The last flow row uses 65535, the largest
    // 16-bit value, in both halves. The refused output has answered false.
    const Point points[] = {
        {"input", "0mA", 5, true, {}, 14, 12, 32760, TypeZeroTwenty, {12, 13, 12, 11, 12}, true},
        {"input", "4mA", 4, true, {}, 6540, 6560, 32760, TypeFourTwenty, {6560, 6561}, true},
        {"input", "10V", 5, false, {}, 32790, 32760, 12, TypeZeroTen, {32759, 32760, 32762}, true},
        {"input", "20mA", 4, false, {}, 32741, 32760, 6560, TypeFourTwenty, {}, true},
        {"output", "4mA", 6, true, 1200, 823, 1200, 4087, TypeFourTwenty, {}, true},
        {"output", "4mA", 6, true, 830, 1200, 830, 4087, TypeFourTwenty, {}, true},
        {"check", "4mA", 6, true, {}, 830, 830, {}, TypeFourTwenty, {4.002, 4.004, 4.003}, true},
        {"output", "20mA", 6, false, 4090, 4087, 4090, 830, TypeFourTwenty, {}, true},
        {"output", "10V", 7, false, 4100, 4091, 4091, 3, TypeZeroTen, {}, false},
        {"flow", "3", 9, true, 100, (100u << 16) | 2576u, (100u << 16) | 2430u, {}, 0, {}, true},
        {"flow",
         "21",
         27,
         true,
         65535,
         (65000u << 16) | 65535u,
         (65535u << 16) | 60000u,
         {},
         0,
         {},
         true},
    };
    for (const Point& p : points) {
        TCalibrationPointRecord r;
        r.direction = QLatin1String(p.direction);
        r.point = QLatin1String(p.point);
        r.registerNumber = p.number;
        r.lowPoint = p.low;
        r.rawSent = p.sent;
        r.asFound = p.asFound;
        r.asLeft = p.asLeft;
        r.otherWord = p.other;
        // Flow rows leave signalType unset; the type column of 0 in the table above is never read
        // for them.
        if (r.direction != QLatin1String("flow"))
            r.signalType = p.type;
        r.readings = p.readings;
        r.succeeded = p.answered;
        // Every point shares the start time, so row order comes only from insertion order.
        r.time = s.started;
        s.points.push_back(r);
    }
    s.technician = QStringLiteral("Zoë Łukasiewicz");
    s.details.reference = QStringLiteral("DMM 8508A");
    s.details.referenceCertificate = QStringLiteral("LAT 019/1234");
    s.details.referenceDue = QDate(2027, 3, 31);
    s.details.referenceUncertainty = 0.002;
    s.details.temperature = 23;
    s.details.humidity = 45;
    s.details.tolerance = TTolerance(0.1, TToleranceUnit::PercentOfSpan);
    s.details.decisionRule = TDecisionRule::Guarded;
    s.details.remarks = QStringLiteral("Sensor cleaned");
    s.details.nextCalibration = QDate(2027, 12, 15);
    s.details.customer = QStringLiteral("Acquedotto Pugliese S.p.A., impianto di Bari");
    s.details.procedure = QStringLiteral("PT-07 rev. 3");
    return s;
}

TLaboratory sampleLaboratory() {
    // Fields are given in aggregate order: name, address, accreditation, then the signatory, whom
    // the last-page test expects after "Authorised signatory:".
    return {QStringLiteral("Laboratorio di Taratura Nord"),
            QStringLiteral("Via dell'Industria 12, 20090 Segrate (MI)"),
            QStringLiteral("LAT N° 999"), QStringLiteral("Dott.ssa Anna Rossi")};
}

// One word of a page as pdftotext -bbox finds it, in points from the top left corner.
struct TWordBox {
    QString text;
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

// Two boxes overlap when they share more than a sliver of area (glyph boxes of neighbouring
// words may touch).
bool overlap(const TWordBox& a, const TWordBox& b) {
    // Each box is shrunk by half a point before the strict comparison. For example, a.x1 = 100 and
    // b.x0 = 99.6 gives 99.6 < 99.5, which is false, so touching neighbours are not counted as
    // overlapping.
    constexpr double slack = 0.5;
    return a.x0 < b.x1 - slack && b.x0 < a.x1 - slack && a.y0 < b.y1 - slack && b.y0 < a.y1 - slack;
}

class Certificate : public ::testing::Test {
protected:
    void SetUp() override {
        // Local times are shown with their zone; Rome is an hour ahead of UTC in December.
        qputenv("TZ", "Europe/Rome");
        // tzset makes the C library reread TZ now; without it, local time conversions could keep
        // the zone the process started with.
        tzset();
        translator.setSearchFolders({QStringLiteral(VESTRIMA_LANG_DIR)});
        // Each test loads English first; open's result is expected to be false whenever a language
        // is loaded.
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
        // qpdf --check exits non-zero on a structurally broken file; its combined output is
        // printed to explain the failure.
        const TTool check = runTool(QStringLiteral("qpdf"), {QStringLiteral("--check"), path});
        if (check.status == -1)
            ADD_FAILURE() << "qpdf is not installed (scripts/install-deps installs it)";
        else
            EXPECT_EQ(check.status, 0) << check.out.toStdString();
        const TTool text = runTool(QStringLiteral("pdftotext"),
                                   {QStringLiteral("-layout"), path, QStringLiteral("-")});
        // With no pdftotext the output is empty, so the result below is an empty list and the
        // calling test's own checks fail too.
        if (text.status == -1)
            ADD_FAILURE() << "pdftotext is not installed (package poppler-utils)";
        // pdftotext ends every page with a form feed, so splitting on it yields one string per
        // page plus an empty tail.
        QStringList pages = QString::fromUtf8(text.out).split(QLatin1Char('\f'));
        // Only a blank tail piece is removed; a real page keeps its text even when it has little.
        if (!pages.isEmpty() && pages.last().trimmed().isEmpty())
            pages.removeLast();
        return pages;
    }

    // The words of each page with their boxes.
    QList<QList<TWordBox>> wordBoxes(const QByteArray& pdf) {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("c.pdf"));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(pdf);
        file.close();
        const TTool boxes = runTool(QStringLiteral("pdftotext"),
                                    {QStringLiteral("-bbox"), path, QStringLiteral("-")});
        if (boxes.status == -1)
            ADD_FAILURE() << "pdftotext is not installed (package poppler-utils)";
        QList<QList<TWordBox>> pages;
        // Captures xMin, yMin, xMax and yMax as groups 1 to 4 and the word's text as group 5,
        // matching the attribute order pdftotext -bbox writes.
        static const QRegularExpression word(QStringLiteral(
            R"re(<word xMin="([-0-9.]+)" yMin="([-0-9.]+)" xMax="([-0-9.]+)" yMax="([-0-9.]+)">([^<]*)</word>)re"));
        for (const QString& page :
             QString::fromUtf8(boxes.out).split(QStringLiteral("<page ")).mid(1)) {
            QList<TWordBox>& words = pages.emplace_back();
            for (auto m = word.globalMatch(page); m.hasNext();) {
                const QRegularExpressionMatch w = m.next();
                words.push_back({w.captured(5), w.captured(1).toDouble(), w.captured(2).toDouble(),
                                 w.captured(3).toDouble(), w.captured(4).toDouble()});
            }
        }
        return pages;
    }
};

TEST_F(Certificate, pdfIsValidOnEveryPageCountWithEveryPointAndTheSameForTheSameSession) {
    struct Case {
        int points;
        int pages;
    };
    // Each case pairs a point count with the page count it must produce: 0 and 3 points fit on one
    // page, 40 need two, 150 need five.
    for (const Case c : {Case{0, 1}, Case{3, 1}, Case{40, 2}, Case{150, 5}}) {
        SCOPED_TRACE(c.points);
        const TCalibrationSession session = sampleSession(c.points);
        const TCertificatePdf pdf = certificatePdf(session, translator);
        EXPECT_TRUE(pdf.unshownTexts.isEmpty()) << pdf.unshownTexts.join(',').toStdString();
        // Rendering the same session twice must give byte-identical PDFs, so no clock time or
        // random identifier may enter the output.
        EXPECT_EQ(pdf.bytes, certificatePdf(session, translator).bytes);
        const QStringList pages = checkedText(pdf.bytes);
        ASSERT_EQ(pages.size(), c.pages);
        // "Page %1 of %1" fills both numbers with the count, so the last page must read "Page n of
        // n".
        EXPECT_TRUE(pages.last().contains(QStringLiteral("Page %1 of %1").arg(c.pages)));
        const QString all = pages.join(QLatin1Char('\n'));
        // Every point's words are on some page, each point on its own line.
        for (const TCalibrationPointRecord& p : session.points) {
            const QRegularExpression row(
                QStringLiteral("\\s%1\\s+%2\\s").arg(p.asFound).arg(p.asLeft));
            EXPECT_TRUE(row.match(all).hasMatch()) << p.asFound;
        }
        EXPECT_TRUE(all.contains(QStringLiteral("Niccolò (lab) \\ B")));
        // The serial must appear both in its 24/123 form and as the whole number.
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
    // Only the emoji case may be reported unshown, since no installed font may cover it; every
    // other script must come back as searchable text.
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
        // When the emoji can't be drawn, the whole technician value must be the one and only
        // unshown text; a silent drop would leave the list empty.
        if (c.mayBeUnshown && !pdf.unshownTexts.isEmpty()) {
            EXPECT_EQ(pdf.unshownTexts, QStringList{c.technician});
            continue;
        }
        EXPECT_TRUE(pdf.unshownTexts.isEmpty()) << pdf.unshownTexts.join(',').toStdString();
        EXPECT_TRUE(text.contains(c.technician)) << text.toStdString();
    }
}

// A right-to-left override typed into a value stays inside that value: the words the certificate
// writes after it read as written.
TEST_F(Certificate, anOverrideInAGivenValueDoesNotReverseTheWordsAfterIt) {
    TCalibrationSession session = sampleSession(1);
    // The override is left open at the end of the reference. Without isolation it would reverse
    // the words the certificate writes after it, ", certificate RC-7, due".
    session.details.reference = QStringLiteral("Ref-12") + QChar(0x202E);
    session.details.referenceCertificate = QStringLiteral("RC-7");
    // An override at the start of the name must not turn the name itself around either.
    session.technician = QChar(0x202E) + QStringLiteral("Anna Rossi");
    const QString text =
        checkedText(certificatePdf(session, translator).bytes).join(QLatin1Char('\n'));
    EXPECT_TRUE(text.contains(QStringLiteral("Ref-12, certificate RC-7, due")))
        << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Anna Rossi"))) << text.toStdString();
}

TEST(IsolatedText, setsAValueApartAndDropsTheControlsItLeavesOpen) {
    // Unicode bidirectional controls: first strong isolate, pop directional isolate, right-to-left
    // override, pop directional formatting, right-to-left isolate and left-to-right embedding.
    const QChar fsi(0x2068), pdi(0x2069), rlo(0x202E), pdf(0x202C), rli(0x2067), lre(0x202A);
    const struct {
        const char* name;
        QString given;
        QString drawn;
    } cases[] = {
        {"empty", QString(), QString()},
        {"plain", "Anna", fsi + QString("Anna") + pdi},
        {"open override", "a" + QString(rlo) + "b", fsi + QString("ab") + pdi},
        {"closed override", "a" + QString(rlo) + "b" + pdf + "c",
         fsi + QString("a") + rlo + "b" + pdf + "c" + pdi},
        {"stray closers", QString(pdf) + "x" + pdi, fsi + QString("x") + pdi},
        {"isolate closing an embedding inside it", "a" + QString(rli) + "b" + lre + "c" + pdi,
         fsi + QString("a") + rli + "bc" + pdi + pdi},
        {"closer outside its isolate", QString(lre) + rli + pdf + pdi + pdf,
         fsi + QString(lre) + rli + pdi + pdf + pdi},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(isolatedText(c.given), c.drawn);
    }
}

// What a laboratory reads on the certificate: its number, local times with the zone, the details
// the technician gave, and per point the nominal signal, the difference and pass or fail.
TEST_F(Certificate, detailsAndResultsAreOnTheCertificateAndInTheCsv) {
    TCalibrationSession session = sampleSession(0);
    struct Point {
        const char* direction;
        const char* point;
        std::uint32_t asFound;
        std::uint32_t asLeft;
        bool succeeded;
        const char* shown;  // the point column
        const char* diff;   // as left - as found
        const char* result; // with a tolerance of 20 counts
    };
    // The tolerance is 20 counts on the difference as left minus as found. +20 passes, so the
    // limit is inclusive, and -30 fails. The refused output is "failed" whatever its numbers. The
    // flow row has a zero velocity half, so its difference is simply 9 - 7 = +2.
    const Point points[] = {
        {"input", "4mA", 6540, 6560, true, "input 4 mA", "+20", "pass"},
        {"input", "20mA", 32790, 32760, true, "input 20 mA", "-30", "fail"},
        {"output", "10V", 5000, 5000, false, "output 10 V", "0", "failed"},
        {"flow", "12", 7, 9, true, "flow 12", "+2", "pass"},
    };
    for (const Point& p : points) {
        TCalibrationPointRecord r;
        r.direction = QLatin1String(p.direction);
        r.point = QLatin1String(p.point);
        r.registerNumber = 6;
        r.asFound = p.asFound;
        r.asLeft = p.asLeft;
        r.succeeded = p.succeeded;
        r.time = session.started;
        session.points.push_back(r);
    }
    session.details.reference = QStringLiteral("Fluke-Ω 7");
    session.details.referenceCertificate = QStringLiteral("LAT 019/1234");
    session.details.referenceDue = QDate(2027, 3, 31);
    session.details.temperature = 23.04;
    session.details.humidity = 45;
    // A bare number sets the tolerance in counts of the calibration word, as the expected "± 20
    // counts" text shows.
    session.details.tolerance = 20;
    session.details.remarks = QStringLiteral("Sensor cleaned (before) \\ after");
    session.details.nextCalibration = QDate(2027, 12, 15);

    const QString text = checkedText(certificatePdf(session, translator).bytes).join('\n');
    for (const char* shown :
         {"VC-000007", "2026-12-15 15:00:00 CET (UTC+01:00)", "2026-12-15 15:30:00 CET (UTC+01:00)",
          "Fluke-Ω 7, certificate LAT 019/1234, due 2027-03-31", "23.0 °C, 45.0 %RH",
          "± 20 counts of the calibration word", "2027-12-15", "Sensor cleaned (before) \\ after",
          "Approved by"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(shown))) << shown << "\n" << text.toStdString();
    const QList<QByteArray> csv = certificateCsv(session, translator).split('\n');
    // A header, four rows, and an empty piece after the final line end.
    ASSERT_EQ(csv.size(), 6);
    for (std::size_t i = 0; i < std::size(points); ++i) {
        const Point& p = points[i];
        SCOPED_TRACE(p.shown);
        const QRegularExpression row(
            QStringLiteral("^\\s*%1\\s+6\\b.*\\s%2\\s+%3\\s+%4\\s+%5\\s*$")
                .arg(QLatin1String(p.shown))
                .arg(p.asFound)
                .arg(p.asLeft)
                .arg(QRegularExpression::escape(QLatin1String(p.diff)), QLatin1String(p.result)));
        // The whole-text match uses no multiline option, so ^ and $ anchor the full text. The
        // lambda therefore tries each line on its own, which is what makes a row match possible.
        EXPECT_TRUE(
            row.match(text, 0, QRegularExpression::NormalMatch, QRegularExpression::NoMatchOption)
                .hasMatch() ||
            [&] {
                for (const QString& line : text.split('\n'))
                    if (row.match(line).hasMatch())
                        return true;
                return false;
            }())
            << text.toStdString();
        // trimmed drops the carriage return of the CRLF line end before splitting into the 13
        // columns. Field 5 is the point, 11 the difference and 12 the result.
        const QList<QByteArray> fields = csv[qsizetype(i) + 1].trimmed().split(',');
        ASSERT_EQ(fields.size(), 13);
        EXPECT_EQ(fields[5], p.shown);
        EXPECT_EQ(fields[11], p.diff);
        EXPECT_EQ(fields[12], p.result);
    }
    // Without a tolerance nothing passes or fails but a refused step.
    session.details.tolerance.reset();
    // With no tolerance the first point's +20 is neither pass nor fail but "done"; only a refused
    // step keeps "failed".
    EXPECT_TRUE(certificateCsv(session, translator).contains(",+20,done\r\n"));
}

// A flow row's register holds the velocity above the ADC count; the certificate shows them as
// the window's table does and compares the ADC count alone. Rows stored before, as the whole
// register and sometimes without the velocity sent, read the same way.
TEST_F(Certificate, flowRowsShowTheVelocityAndTheAdcCount) {
    TCalibrationSession session = sampleSession(0);
    session.details.tolerance = 20;
    struct Row {
        const char* row;
        std::optional<std::int64_t> sent;
        std::uint32_t asFound;
        std::uint32_t asLeft;
        const char* csv; // point, register, half, sent, as found, as left, difference, result
    };
    // Row 3 is (100 << 16) | 2576 and (100 << 16) | 2430, so the counts differ by -146 and fail.
    // Row 4 changes the velocity from 90 to 250, but only the count is compared, giving +10 and a
    // pass. Row 21 has no sent value, so the velocity 65535 in the register is shown instead, and
    // the counts give -5, a pass.
    const Row rows[] = {
        {"3", 100, 6556176, 6556030, "flow 3,9,,100,2576,2430,-146,fail"},
        // A new velocity with the count within the tolerance passes.
        {"4", 250, (90u << 16) | 3000u, (250u << 16) | 3010u, "flow 4,9,,250,3000,3010,+10,pass"},
        // Recorded without the velocity: the row's own velocity is shown.
        {"21",
         {},
         (65535u << 16) | 65535u,
         (65535u << 16) | 65530u,
         "flow 21,9,,65535,65535,65530,-5,pass"},
    };
    for (const Row& r : rows) {
        TCalibrationPointRecord p;
        p.direction = QStringLiteral("flow");
        p.point = QLatin1String(r.row);
        p.registerNumber = 9;
        p.rawSent = r.sent;
        p.asFound = r.asFound;
        p.asLeft = r.asLeft;
        p.succeeded = true;
        p.time = session.started;
        session.points.push_back(p);
    }
    const QList<QByteArray> csv = certificateCsv(session, translator).split('\n');
    // The header, one line per row and the empty piece after the last line end.
    ASSERT_EQ(csv.size(), qsizetype(std::size(rows)) + 2);
    const QStringList lines =
        checkedText(certificatePdf(session, translator).bytes).join('\n').split('\n');
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(rows[i].row);
        const QString expected = QLatin1String(rows[i].csv);
        // The expected cells follow the direction column, hence the "flow," prefix; the empty cell
        // is the half, which flow rows leave blank.
        EXPECT_TRUE(QString::fromUtf8(csv[qsizetype(i) + 1])
                        .trimmed()
                        .endsWith(QStringLiteral("flow,") + expected))
            << csv[qsizetype(i) + 1].toStdString();
        // The same cells, in the same order, on one line of the document.
        QStringList cells = expected.split(',');
        // The empty half cell draws nothing on the PDF line, so it must not demand a gap in the
        // pattern.
        cells.removeAll(QString());
        // Each cell is wrapped in \Q…\E so it is matched literally; cells are joined by
        // whitespace, and the line may hold nothing else.
        const QString pattern = QStringLiteral("^\\s*") +
                                cells.replaceInStrings(QRegularExpression("^(.*)$"), "\\Q\\1\\E")
                                    .join(QStringLiteral("\\s+")) +
                                QStringLiteral("\\s*$");
        EXPECT_FALSE(lines.filter(QRegularExpression(pattern)).isEmpty())
            << pattern.toStdString() << "\n"
            << lines.join('\n').toStdString();
    }
    // Some page text must name the velocity column.
    EXPECT_TRUE(lines.join(' ').contains(QStringLiteral("velocity")));
}

TEST_F(Certificate, textsFollowTheLanguageAndFallBackToEnglish) {
    const TCalibrationSession session = sampleSession(2);
    // Italian texts are expected both in the PDF title and in the CSV header.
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
            .startsWith("Certificate number,Instrument model,Serial number,Time,Direction,Point,"
                        "Register,Half,Value sent,As found,As left,Difference,Result\r\n"));
}

// Every text of the certificate keeps to its own box in every language: the words pdftotext
// finds on a page, with their boxes, never overlap one another.
TEST_F(Certificate, noTwoTextsOverlapInEitherLanguage) {
    TCalibrationSession session = fullSession();
    for (const char* language : {"English", "Italiano"}) {
        SCOPED_TRACE(language);
        ASSERT_FALSE(translator.open(QLatin1String(language)));
        const QList<QList<TWordBox>> pages =
            wordBoxes(certificatePdf(session, translator, sampleLaboratory()).bytes);
        ASSERT_FALSE(pages.isEmpty());
        for (qsizetype page = 0; page < pages.size(); ++page) {
            const QList<TWordBox>& words = pages[page];
            // More than ten words per page catches a page that rendered nearly empty, which would
            // pass the overlap check vacuously.
            EXPECT_GT(words.size(), 10);
            for (qsizetype i = 0; i < words.size(); ++i) {
                const TWordBox& a = words[i];
                EXPECT_GE(a.x0, 0);
                // No word may extend left of zero or right of 595.28 points.
                EXPECT_LE(a.x1, 595.28) << a.text.toStdString();
                // Each pair is checked once, j > i, which is quadratic in the number of words on a
                // page.
                for (qsizetype j = i + 1; j < words.size(); ++j) {
                    const TWordBox& b = words[j];
                    EXPECT_FALSE(overlap(a, b))
                        << "page " << page + 1 << ": \"" << a.text.toStdString() << "\" [" << a.x0
                        << "," << a.x1 << "] and \"" << b.text.toStdString() << "\" [" << b.x0
                        << "," << b.x1 << "]";
                }
            }
        }
    }
}

// What a laboratory's certificate states beside the points: who issues it and for whom, the
// method, the condition as received, the number and "page x of y" on every page, that the results
// relate only to the item, who signs, and where it ends.
TEST_F(Certificate, laboratoryJobAndEndAreStatedInEitherLanguage) {
    TCalibrationSession session = fullSession();
    // Sixty copies of the first six points push the certificate onto at least two pages, so
    // per-page and last-page texts can be told apart.
    for (int i = 0; i < 60; ++i)
        session.points.push_back(session.points[std::size_t(i % 6)]);
    struct Case {
        const char* language;
        const char* received;
        const char* signatory;
        const char* end;
        const char* relate;
        const char* page;
    };
    const Case cases[] = {
        {"English", "Condition as received out of tolerance",
         "Authorised signatory: Dott.ssa Anna Rossi", "End of certificate",
         "The results relate only to the item calibrated.", "VC-000007 - Page %1 of %2"},
        {"Italiano", "Condizione al ricevimento fuori tolleranza",
         "Firmatario autorizzato: Dott.ssa Anna Rossi", "Fine del certificato",
         "I risultati si riferiscono esclusivamente all'oggetto tarato.",
         "VC-000007 - Pagina %1 di %2"},
    };
    const TLaboratory lab = sampleLaboratory();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language);
        ASSERT_FALSE(translator.open(QLatin1String(c.language)));
        const QStringList pages = checkedText(certificatePdf(session, translator, lab).bytes);
        ASSERT_GE(pages.size(), 2);
        const auto simplified = [](const QString& text) { return text.simplified(); };
        const QString first = simplified(pages.first());
        for (const QString& shown :
             {lab.name, lab.address, lab.accreditation, session.details.customer,
              session.details.procedure, QString::fromUtf8(c.received)})
            EXPECT_TRUE(first.contains(shown)) << shown.toStdString() << "\n"
                                               << first.toStdString();
        for (qsizetype page = 0; page < pages.size(); ++page) {
            const QString text = simplified(pages[page]);
            EXPECT_TRUE(text.contains(QString::fromUtf8(c.page).arg(page + 1).arg(pages.size())))
                << text.toStdString();
            // The signatory, the end marker and the results statement must appear on the last page
            // and on no other.
            const bool last = page + 1 == pages.size();
            for (const char* once : {c.signatory, c.end, c.relate})
                EXPECT_EQ(text.contains(QString::fromUtf8(once)), last) << once;
        }
    }

    // The condition as received follows the as-found results.
    ASSERT_FALSE(translator.open(QStringLiteral("English")));
    struct Received {
        std::optional<std::uint32_t> tolerance;
        bool failedStep;
        const char* shown;
    };
    for (const Received& r :
         {Received{40, false, "in tolerance"}, Received{20, false, "out of tolerance"},
          Received{{}, false, "not stated"}, Received{40, true, "not stated"}}) {
        TCalibrationSession one = sampleSession(0);
        // That point moves from 32790 to 32760, 30 counts. A tolerance of 40 gives "in tolerance"
        // and 20 gives "out of tolerance". With no tolerance, or with a refused step even at 40,
        // the condition is "not stated".
        TCalibrationPointRecord p = fullSession().points[2]; // moved by 30 counts
        p.succeeded = !r.failedStep;
        one.points = {p};
        one.details.tolerance = r.tolerance;
        EXPECT_TRUE(checkedText(certificatePdf(one, translator, {}).bytes)
                        .first()
                        .simplified()
                        .contains(QStringLiteral("Condition as received ") + r.shown))
            << r.shown;
    }
    // An empty laboratory must still print a placeholder line instead of blank fields.
    EXPECT_TRUE(checkedText(certificatePdf(sampleSession(0), translator, {}).bytes)
                    .first()
                    .contains(QStringLiteral("Laboratory not given")));
}

TEST_F(Certificate, csvQuotesTheFieldsThatNeedIt) {
    TCalibrationSession session = sampleSession(2);
    session.instrument.modelName = QStringLiteral("R-GAUGE, \"special\"");
    session.points[0].point = QStringLiteral("4mA, \"x\"");
    const QList<QByteArray> lines = certificateCsv(session, translator).split('\n');
    ASSERT_EQ(lines.size(), 4); // header, two points, nothing after the last line end
    EXPECT_EQ(lines[3], "");
    // Fields with a comma or a quote are wrapped in quotes with inner quotes doubled, and the
    // point gets its direction prefix. Times carry the local offset. The high or low half follows
    // lowPoint. With no tolerance, results read "done" or "failed".
    EXPECT_EQ(lines[1].toStdString(),
              "VC-000007,\"R-GAUGE, \"\"special\"\"\",24/123,2026-12-15T15:00:00+01:00,"
              "input,\"input 4 mA, \"\"x\"\"\",6,high,,50000,60000,+10000,done\r");
    EXPECT_EQ(lines[2].toStdString(),
              "VC-000007,\"R-GAUGE, \"\"special\"\"\",24/123,2026-12-15T15:00:01+01:00,"
              "output,output 4 mA,6,low,1001,50001,60001,+10000,failed\r");
}

// A cell a spreadsheet would take for a formula is shown as text; numbers stay numbers.
TEST_F(Certificate, csvCellsThatLookLikeFormulasAreNeutralised) {
    const struct {
        const char* cell;
        const char* written;
    } cases[] = {
        {"=HYPERLINK(\"http://x\")", "\"'=HYPERLINK(\"\"http://x\"\")\""},
        {"+1+cmd", "'+1+cmd"},
        {"-2+3", "'-2+3"},
        {"@SUM(A1)", "'@SUM(A1)"},
        {"-10000", "-10000"},
        {"+10000", "+10000"},
        {"Ada", "Ada"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(csvLine({QString::fromLatin1(c.cell)}), QByteArray(c.written) + "\r\n") << c.cell;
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
        // A longer file already at the target: if the writer only overwrote the start, the
        // comparison below would see its tail.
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
    // Only the PDF and the CSV remain, so any temporary file used while writing was removed or
    // renamed into place.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 2); // no temporary file left

    // Each target must raise TError for both writers, and the message must name the path so the
    // user can see which file failed.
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
