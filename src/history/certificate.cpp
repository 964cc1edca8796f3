#include "history/certificate.h"
#include "history/isolated_text.h"

#include "history/pdf_document.h"
#include "i18n/translator.h"
#include "link/checked_file.h"
#include "model/register_coding.h"

#include <QRegularExpression>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <utility>

namespace {

using TCertificateTexts = TFallbackTexts;

QString directionText(const TCertificateTexts& t, const QString& direction) {
    if (direction == QLatin1String("input"))
        return t("MSG_CERT_INPUT", "input");
    if (direction == QLatin1String("output"))
        return t("MSG_CERT_OUTPUT", "output");
    if (direction == QLatin1String("flow"))
        return t("MSG_CERT_FLOW", "flow");
    return direction;
}

bool isFlow(const TCalibrationPointRecord& point) {
    return point.direction == QLatin1String("flow");
}

QString halfText(const TCertificateTexts& t, const TCalibrationPointRecord& point) {
    if (isFlow(point))
        return {};
    return point.lowPoint ? t("MSG_CERT_LOW", "low") : t("MSG_CERT_HIGH", "high");
}

QString registerText(const TCertificateTexts& t, const TCalibrationPointRecord& point) {
    const QString half = halfText(t, point);
    return half.isEmpty() ? QString::number(point.registerNumber)
                          : QStringLiteral("%1 %2").arg(point.registerNumber).arg(half);
}

// The point as a reader of the certificate understands it: its direction and the nominal signal
// the reference applied or the output was set to, "input 4 mA", "output 10 V"; a flow row by its
// table row, "flow 12".
QString pointText(const TCertificateTexts& t, const TCalibrationPointRecord& point) {
    static const QRegularExpression signal(
        QStringLiteral("^\\s*([-+]?[0-9.,]+)\\s*([^0-9\\s].*)$"));
    const QRegularExpressionMatch m = signal.match(point.point);
    const QString nominal = m.hasMatch() && !isFlow(point)
                                ? m.captured(1) + QLatin1Char(' ') + m.captured(2).trimmed()
                                : point.point.trimmed();
    return directionText(t, point.direction) + QLatin1Char(' ') + nominal;
}

QString sentText(const TCalibrationPointRecord& point) {
    return point.rawSent ? QString::number(*point.rawSent) : QString();
}

// The as-left word less the as-found word: how far the step moved the calibration.
std::int64_t difference(const TCalibrationPointRecord& point) {
    return std::int64_t(point.asLeft) - std::int64_t(point.asFound);
}

QString differenceText(const TCalibrationPointRecord& point) {
    const std::int64_t d = difference(point);
    return d > 0 ? QStringLiteral("+%1").arg(d) : QString::number(d);
}

// A step the instrument refused has failed; with a tolerance, a point passes when its as-found
// word was within the tolerance of the as-left word.
QString resultText(const TCertificateTexts& t, const TCalibrationPointRecord& point,
                   const TCalibrationDetails& details) {
    if (!point.succeeded)
        return t("MSG_CERT_FAILED", "failed");
    if (!details.tolerance)
        return t("MSG_CERT_DONE", "done");
    return std::abs(difference(point)) <= std::int64_t(*details.tolerance)
               ? t("MSG_CERT_PASS", "pass")
               : t("MSG_CERT_FAIL", "fail");
}

QString numberText(double value) {
    return QString::number(value, 'f', 1);
}

QString dateText(const TCertificateTexts& t, const QDate& date) {
    return date.isValid() ? date.toString(Qt::ISODate) : t("MSG_CERT_NOT_GIVEN", "not given");
}

QString givenText(const TCertificateTexts& t, const QString& text) {
    return text.trimmed().isEmpty() ? t("MSG_CERT_NOT_GIVEN", "not given") : isolatedText(text);
}

QString referenceText(const TCertificateTexts& t, const TCalibrationDetails& d) {
    if (d.reference.isEmpty() && d.referenceCertificate.isEmpty() && !d.referenceDue.isValid())
        return t("MSG_CERT_NOT_GIVEN", "not given");
    return t("MSG_CERT_REFERENCE_TEXT", "%1, certificate %2, due %3")
        .arg(givenText(t, d.reference), givenText(t, d.referenceCertificate),
             dateText(t, d.referenceDue));
}

QString conditionsText(const TCertificateTexts& t, const TCalibrationDetails& d) {
    QStringList parts;
    if (d.temperature)
        parts << numberText(*d.temperature) + QStringLiteral(" °C");
    if (d.humidity)
        parts << numberText(*d.humidity) + QStringLiteral(" %RH");
    return parts.isEmpty() ? t("MSG_CERT_NOT_GIVEN", "not given")
                           : parts.join(QStringLiteral(", "));
}

QString toleranceText(const TCertificateTexts& t, const TCalibrationDetails& d) {
    return d.tolerance ? t("MSG_CERT_TOLERANCE_TEXT", "± %1 counts of the calibration word")
                             .arg(*d.tolerance)
                       : t("MSG_CERT_NOT_GIVEN", "not given");
}

QString serialText(std::uint32_t serial) {
    return QStringLiteral("%1 (%2)").arg(serialNumberText(serial)).arg(serial);
}

// Page layout, in points from the top left corner.
constexpr double left = 50;
constexpr double right = TPdfDocument::pageWidth - 50;
constexpr double rowHeight = 14;
constexpr double tableBottom = 730;
constexpr double signatureLine = 772;
constexpr double footerLine = 810;
constexpr std::array<double, 7> columns{left, 150, 210, 270, 330, 390, 455};

struct TTableRow {
    std::array<QString, 7> cells;
};

void tableHeader(TPdfDocument& pdf, double y, const TTableRow& header) {
    for (std::size_t i = 0; i < columns.size(); ++i)
        pdf.text(columns[i], y, header.cells[i], TPdfFont::Bold, 9);
    pdf.line(left, y + 4, right, y + 4, 0.75);
}

// A spreadsheet takes a cell that begins with "=", "+", "-" or "@" (or a tab or carriage return
// before one) for a formula: a technician's name or a file name typed that way would run as
// one when the report is opened. Such a cell starts with an apostrophe, which the spreadsheet
// shows as text; a plain number (a negative difference) stays a number.
QString neutralisedCell(const QString& text) {
    static const QRegularExpression number(QStringLiteral("^[-+]?[0-9]+([.,][0-9]+)?$"));
    if (text.isEmpty())
        return text;
    const QChar first = text.front();
    const bool formula = first == QLatin1Char('=') || first == QLatin1Char('+') ||
                         first == QLatin1Char('-') || first == QLatin1Char('@') ||
                         first == QLatin1Char('\t') || first == QLatin1Char('\r');
    if (!formula || number.match(text).hasMatch())
        return text;
    return QLatin1Char('\'') + text;
}

QByteArray csvField(const QString& text) {
    QByteArray bytes = neutralisedCell(text).toUtf8();
    const bool quote = bytes.contains(',') || bytes.contains('"') || bytes.contains('\n') ||
                       bytes.contains('\r') || bytes.startsWith(' ') || bytes.endsWith(' ');
    if (!quote)
        return bytes;
    bytes.replace("\"", "\"\"");
    return '"' + bytes + '"';
}

} // namespace

QByteArray csvLine(const QStringList& fields) {
    QByteArray line;
    for (qsizetype i = 0; i < fields.size(); ++i)
        line += (i ? "," : "") + csvField(fields[i]);
    return line + "\r\n";
}

QString certificateNumber(const TCalibrationSession& session) {
    return QStringLiteral("VC-%1").arg(session.id, 6, 10, QLatin1Char('0'));
}

TCertificatePdf certificatePdf(const TCalibrationSession& session, const TTranslator& translator) {
    const TCertificateTexts t(translator);
    const QString title = t("MSG_CERT_TITLE", "Calibration certificate");
    const THistoryInstrument& instrument = session.instrument;

    const std::vector<std::pair<QString, QString>> identity{
        {t("MSG_CERT_MODEL", "Instrument model"), instrument.modelName},
        {t("MSG_CERT_SERIAL", "Serial number"), serialText(instrument.serial)},
        {t("MSG_CERT_REVISION", "Firmware revision"), revisionText(instrument.revision)},
        {t("MSG_CERT_PORT", "Port"), instrument.port},
        {t("MSG_CERT_STARTED", "Started"), localTimeText(session.started)},
        {t("MSG_CERT_FINISHED", "Finished"), session.finished.isValid()
                                                 ? localTimeText(session.finished)
                                                 : t("MSG_CERT_NOT_FINISHED", "not finished")},
        {t("MSG_CERT_TECHNICIAN", "Technician"), session.technician.isEmpty()
                                                     ? t("MSG_CERT_NO_TECHNICIAN", "not set")
                                                     : isolatedText(session.technician)},
        {t("MSG_CERT_USER", "Operating-system user"), session.user},
        {t("MSG_CERT_REFERENCE", "Reference standard"), referenceText(t, session.details)},
        {t("MSG_CERT_CONDITIONS", "Ambient conditions"), conditionsText(t, session.details)},
        {t("MSG_CERT_TOLERANCE", "Tolerance"), toleranceText(t, session.details)},
        {t("MSG_CERT_NEXT", "Next calibration"), dateText(t, session.details.nextCalibration)},
        {t("MSG_CERT_REMARKS", "Remarks"), givenText(t, session.details.remarks)},
    };
    const TTableRow header{{t("MSG_CERT_POINT", "Point"), t("MSG_CERT_REGISTER", "Register"),
                            t("MSG_CERT_SENT", "Value sent"), t("MSG_CERT_AS_FOUND", "As found"),
                            t("MSG_CERT_AS_LEFT", "As left"),
                            t("MSG_CERT_DIFFERENCE", "Difference"),
                            t("MSG_CERT_RESULT", "Result")}};
    std::vector<TTableRow> rows;
    for (const TCalibrationPointRecord& p : session.points)
        rows.push_back(
            {{pointText(t, p), registerText(t, p), sentText(p), QString::number(p.asFound),
              QString::number(p.asLeft), differenceText(p), resultText(t, p, session.details)}});

    // The first page holds the identity above the table; later pages repeat a short heading.
    const double firstTableTop = 110 + rowHeight * double(identity.size()) + 50;
    const double laterTableTop = 90;
    const auto rowsFrom = [](double top) {
        return std::max(1, static_cast<int>((tableBottom - (top + rowHeight + 6)) / rowHeight) + 1);
    };
    const int firstRows = rowsFrom(firstTableTop);
    const int laterRows = rowsFrom(laterTableTop);
    const int total = static_cast<int>(rows.size());
    const int pages = total <= firstRows ? 1 : 1 + (total - firstRows + laterRows - 1) / laterRows;
    const QString pageText = t("MSG_CERT_PAGE", "Page %1 of %2");
    const QString number = certificateNumber(session);
    const QString shortHeading =
        QStringLiteral("%1 %2 - %3 %4")
            .arg(title, number, instrument.modelName, serialText(instrument.serial));

    // The same session gives the same file: the document's date is the session's.
    const QDateTime date = session.finished.isValid() ? session.finished : session.started;
    TPdfDocument pdf(
        QStringLiteral("%1 %2 - %3 %4")
            .arg(title, number, instrument.modelName, serialNumberText(instrument.serial)),
        date.isValid() ? date : QDateTime::fromSecsSinceEpoch(0, Qt::UTC));
    std::size_t next = 0;
    for (int page = 1; page <= pages; ++page) {
        if (page > 1)
            pdf.newPage();
        double y = 0;
        if (page == 1) {
            pdf.text(left, 70, title, TPdfFont::Bold, 18);
            const QString numbered =
                t("MSG_CERT_NUMBER", "Certificate number") + QStringLiteral(": ") + number;
            pdf.text(right - pdf.textWidth(numbered, TPdfFont::Bold, 10), 70, numbered,
                     TPdfFont::Bold, 10);
            pdf.line(left, 80, right, 80, 1);
            y = 110;
            for (const auto& [label, value] : identity) {
                pdf.text(left, y, label, TPdfFont::Bold, 10);
                pdf.text(200, y, value, TPdfFont::Regular, 10, right - 200);
                y += rowHeight;
            }
            y = firstTableTop - 22;
            pdf.text(left, y, t("MSG_CERT_POINTS", "Calibration points"), TPdfFont::Bold, 12);
            y = firstTableTop;
        } else {
            pdf.text(left, 60, shortHeading, TPdfFont::Bold, 10);
            y = laterTableTop;
        }
        tableHeader(pdf, y, header);
        y += rowHeight + 6;
        if (rows.empty())
            pdf.text(left, y,
                     t("MSG_CERT_NO_POINTS", "No calibration point was recorded in this session."),
                     TPdfFont::Regular, 9);
        const int count = page == 1 ? firstRows : laterRows;
        for (int i = 0; i < count && next < rows.size(); ++i, ++next) {
            for (std::size_t c = 0; c < columns.size(); ++c) {
                const double end = c + 1 < columns.size() ? columns[c + 1] - 4 : right;
                pdf.text(columns[c], y, rows[next].cells[c], TPdfFont::Regular, 9,
                         end - columns[c]);
            }
            y += rowHeight;
        }
        if (page == pages) {
            // Who approved the certificate signs it on paper.
            const QString approved = t("MSG_CERT_APPROVED", "Approved by (name, signature)");
            const QString dated = t("MSG_CERT_DATE", "Date");
            pdf.line(left, signatureLine, 330, signatureLine, 0.5);
            pdf.line(360, signatureLine, right, signatureLine, 0.5);
            pdf.text(left, signatureLine + 10, approved, TPdfFont::Regular, 8, 280);
            pdf.text(360, signatureLine + 10, dated, TPdfFont::Regular, 8, right - 360);
        }
        pdf.line(left, footerLine - 12, right, footerLine - 12, 0.5);
        pdf.text(left, footerLine,
                 t("MSG_CERT_NOTE", "Calibration words as the instrument answered them; "
                                    "difference = as left - as found."),
                 TPdfFont::Regular, 8, 400);
        const QString pageNumber = pageText.arg(page).arg(pages);
        pdf.text(right - pdf.textWidth(pageNumber, TPdfFont::Regular, 8), footerLine, pageNumber,
                 TPdfFont::Regular, 8);
    }
    TCertificatePdf out;
    out.bytes = pdf.finish();
    out.unshownTexts = pdf.unshownTexts();
    return out;
}

QByteArray certificateCsv(const TCalibrationSession& session, const TTranslator& translator) {
    const TCertificateTexts t(translator);
    QByteArray csv = csvLine({
        t("MSG_CERT_NUMBER", "Certificate number"),
        t("MSG_CERT_MODEL", "Instrument model"),
        t("MSG_CERT_SERIAL", "Serial number"),
        t("MSG_CERT_TIME", "Time"),
        t("MSG_CERT_DIRECTION", "Direction"),
        t("MSG_CERT_POINT", "Point"),
        t("MSG_CERT_REGISTER", "Register"),
        t("MSG_CERT_HALF", "Half"),
        t("MSG_CERT_SENT", "Value sent"),
        t("MSG_CERT_AS_FOUND", "As found"),
        t("MSG_CERT_AS_LEFT", "As left"),
        t("MSG_CERT_DIFFERENCE", "Difference"),
        t("MSG_CERT_RESULT", "Result"),
    });
    const QString number = certificateNumber(session);
    for (const TCalibrationPointRecord& p : session.points) {
        csv += csvLine({
            number,
            session.instrument.modelName,
            serialNumberText(session.instrument.serial),
            // ISO 8601 in local time with its offset from UTC.
            p.time.isValid()
                ? p.time.toOffsetFromUtc(p.time.toLocalTime().offsetFromUtc()).toString(Qt::ISODate)
                : QString(),
            directionText(t, p.direction),
            pointText(t, p),
            QString::number(p.registerNumber),
            halfText(t, p),
            sentText(p),
            QString::number(p.asFound),
            QString::number(p.asLeft),
            differenceText(p),
            resultText(t, p, session.details),
        });
    }
    return csv;
}

QStringList writeCertificatePdf(const TCalibrationSession& session, const TTranslator& translator,
                                const QString& path) {
    const TCertificatePdf pdf = certificatePdf(session, translator);
    writeFileChecked(path, pdf.bytes);
    return pdf.unshownTexts;
}

void writeCertificateCsv(const TCalibrationSession& session, const TTranslator& translator,
                         const QString& path) {
    writeFileChecked(path, certificateCsv(session, translator));
}
