#include "history/certificate.h"
#include "history/calibration_results.h"
#include "history/isolated_text.h"

#include "history/pdf_document.h"
#include "i18n/translator.h"
#include "link/checked_file.h"
#include "model/register_coding.h"

#include <QRegularExpression>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <utility>
#include <vector>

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

// A meter's reading of an output point changes no word: it is no step of the adjustment log.
bool isCheck(const TCalibrationPointRecord& point) {
    return point.direction == QLatin1String("check");
}

bool countsTolerance(const TCalibrationDetails& details) {
    return details.tolerance && details.tolerance->unit == TToleranceUnit::Counts;
}

std::int64_t countsOf(const TTolerance& tolerance) {
    return std::llround(tolerance.value);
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

// A flow row's register holds the velocity (m/s * 100) in its upper half and the converter's ADC
// count in its lower half, as the window's linearisation table shows them. Rows are kept as the
// whole register, old and new alike; the certificate splits them.
std::uint32_t adcCount(std::uint32_t word) {
    return lowWord(word);
}

// The value sent: an output point's raw value; a flow row's velocity, as sent or, for a row
// recorded without it, as the row holds it now.
QString sentText(const TCalibrationPointRecord& point) {
    if (isFlow(point) && !point.rawSent)
        return QString::number(highWord(point.asLeft));
    return point.rawSent ? QString::number(*point.rawSent) : QString();
}

// What is compared as found and as left: the calibration word, or a flow row's ADC count.
std::uint32_t comparedFound(const TCalibrationPointRecord& point) {
    return isFlow(point) ? adcCount(point.asFound) : point.asFound;
}

std::uint32_t comparedLeft(const TCalibrationPointRecord& point) {
    return isFlow(point) ? adcCount(point.asLeft) : point.asLeft;
}

// The as-left figure less the as-found one: how far the step moved the calibration.
std::int64_t difference(const TCalibrationPointRecord& point) {
    return std::int64_t(comparedLeft(point)) - std::int64_t(comparedFound(point));
}

QString differenceText(const TCalibrationPointRecord& point) {
    const std::int64_t d = difference(point);
    return d > 0 ? QStringLiteral("+%1").arg(d) : QString::number(d);
}

// A step the instrument refused has failed; with a tolerance in counts, a step passes when its
// as-found word was within the tolerance of the as-left word. A tolerance in the unit judges the
// points in the results table instead.
QString resultText(const TCertificateTexts& t, const TCalibrationPointRecord& point,
                   const TCalibrationDetails& details) {
    if (!point.succeeded)
        return t("MSG_CERT_FAILED", "failed");
    if (!countsTolerance(details))
        return t("MSG_CERT_DONE", "done");
    return std::abs(difference(point)) <= countsOf(*details.tolerance) ? t("MSG_CERT_PASS", "pass")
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

// A number as the certificate prints a value the technician gave: as given, without noise.
QString givenNumber(double value) {
    return QString::number(value, 'g', 10);
}

QString toleranceText(const TCertificateTexts& t, const TCalibrationDetails& d) {
    if (!d.tolerance)
        return t("MSG_CERT_NOT_GIVEN", "not given");
    const TTolerance& tolerance = *d.tolerance;
    switch (tolerance.unit) {
    case TToleranceUnit::Counts:
        return t("MSG_CERT_TOLERANCE_TEXT", "± %1 counts of the calibration word")
            .arg(countsOf(tolerance));
    case TToleranceUnit::Milliampere:
        return QStringLiteral("± %1 mA").arg(givenNumber(tolerance.value));
    case TToleranceUnit::Volt:
        return QStringLiteral("± %1 V").arg(givenNumber(tolerance.value));
    case TToleranceUnit::PercentOfSpan:
        return t("MSG_CERT_TOLERANCE_SPAN", "± %1 % of span").arg(givenNumber(tolerance.value));
    }
    return {};
}

QString decisionRuleName(const TCertificateTexts& t, const TCalibrationDetails& d) {
    return d.decisionRule.value_or(TDecisionRule::Simple) == TDecisionRule::Guarded
               ? t("MSG_CERT_RULE_GUARDED", "guarded acceptance, guard band U (ILAC-G8)")
               : t("MSG_CERT_RULE_SIMPLE", "simple acceptance (ILAC-G8)");
}

QString verdictText(const TCertificateTexts& t, TVerdict verdict) {
    switch (verdict) {
    case TVerdict::Pass:
        return t("MSG_CERT_PASS", "pass");
    case TVerdict::Fail:
        return t("MSG_CERT_FAIL", "fail");
    case TVerdict::Conditional:
        return t("MSG_CERT_CONDITIONAL", "conditional");
    case TVerdict::None:
        break;
    }
    return QStringLiteral("—");
}

// The condition of the item as received, from its as-found results: in tolerance when every point
// the instrument took passed, out of tolerance when one failed, conditional when one lay within
// the guard band and none failed; without a tolerance or such a point nothing can be said. A
// session recorded before the results were kept in the quantity is judged by its words in counts.
QString receivedText(const TCertificateTexts& t, const TCalibrationSession& session,
                     const std::vector<TPointResult>& results) {
    bool any = false;
    bool out = false;
    bool conditional = false;
    for (const TPointResult& r : results) {
        if (r.found == TVerdict::None)
            continue;
        any = true;
        out = out || r.found == TVerdict::Fail;
        conditional = conditional || r.found == TVerdict::Conditional;
    }
    if (!any && countsTolerance(session.details)) {
        for (const TCalibrationPointRecord& p : session.points) {
            if (!p.succeeded || isCheck(p))
                continue;
            any = true;
            out = out || std::abs(difference(p)) > countsOf(*session.details.tolerance);
        }
    }
    if (!any)
        return t("MSG_CERT_RECEIVED_UNKNOWN", "not stated (no tolerance or no point taken)");
    if (out)
        return t("MSG_CERT_RECEIVED_OUT", "out of tolerance");
    return conditional ? t("MSG_CERT_RECEIVED_CONDITIONAL", "conditional (within the guard band)")
                       : t("MSG_CERT_RECEIVED_IN", "in tolerance");
}

QString signedQuantity(double value, const QString& unit) {
    const QString text = quantityText(value);
    const bool negative = text.startsWith(QLatin1Char('-'));
    const bool zero = text.toDouble() == 0;
    return (negative || zero ? text : QLatin1Char('+') + text) + QLatin1Char(' ') + unit;
}

QString signedPercent(double value) {
    const double rounded = std::round(value * 1000.0) / 1000.0;
    const QString text = QString::number(rounded == 0 ? 0.0 : rounded, 'f', 3);
    return (rounded > 0 ? QStringLiteral("+") : QString()) + text + QStringLiteral(" %");
}

// The nominal signal of a point as the certificate names it: "input 4 mA".
QString resultPointText(const TCertificateTexts& t, const TPointResult& r) {
    return directionText(t, r.direction) + QLatin1Char(' ') + givenNumber(r.signal.nominal) +
           QLatin1Char(' ') + r.signal.unit;
}

// The results table: per point a row as found and a row as left.
std::vector<QStringList> resultRows(const TCertificateTexts& t,
                                    const std::vector<TPointResult>& results) {
    std::vector<QStringList> rows;
    for (const TPointResult& r : results) {
        const QString unit = r.signal.unit;
        const QString tolerance =
            r.tolerance ? QStringLiteral("± %1 %2").arg(quantityText(*r.tolerance), unit)
                        : QString();
        const QString expanded =
            r.hasBudget() ? uncertaintyText(r.budget.expanded()) + QLatin1Char(' ') + unit
                          : QString();
        const QString point = resultPointText(t, r);
        if (!r.taken) {
            rows.push_back({point,
                            t("MSG_CERT_AS_FOUND", "As found"),
                            t("MSG_CERT_NOT_TAKEN", "not taken"),
                            {},
                            {},
                            {},
                            {},
                            t("MSG_CERT_FAILED", "failed")});
            continue;
        }
        const auto row = [&](const QString& condition, std::optional<double> value,
                             std::optional<double> error, TVerdict verdict, const QString& none) {
            if (!value || !error)
                return QStringList{point, condition, none, {}, {}, tolerance, expanded, {}};
            return QStringList{point,
                               condition,
                               quantityText(*value) + QLatin1Char(' ') + unit,
                               signedQuantity(*error, unit),
                               signedPercent(r.percentOfSpan(*error)),
                               tolerance,
                               expanded,
                               verdictText(t, verdict)};
        };
        rows.push_back(row(t("MSG_CERT_AS_FOUND", "As found"), r.asFound, r.errorFound(), r.found,
                           t("MSG_CERT_NOT_DERIVABLE", "not derivable")));
        rows.push_back(row(t("MSG_CERT_AS_LEFT", "As left"), r.asLeft, r.errorLeft(), r.left,
                           t("MSG_CERT_NO_AS_LEFT", "no as-left reading")));
    }
    return rows;
}

// The annex: each point's uncertainty budget.
std::vector<QStringList> budgetRows(const TCertificateTexts& t,
                                    const std::vector<TPointResult>& results) {
    std::vector<QStringList> rows;
    for (const TPointResult& r : results) {
        if (!r.hasBudget())
            continue;
        const QString unit = QLatin1Char(' ') + r.signal.unit;
        const TUncertaintyBudget& b = r.budget;
        rows.push_back(
            {resultPointText(t, r),
             b.reference ? uncertaintyText(*b.reference) + unit
                         : t("MSG_CERT_NOT_GIVEN", "not given"),
             uncertaintyText(b.resolution) + unit,
             b.repeatability ? QStringLiteral("%1%2 (n = %3)")
                                   .arg(uncertaintyText(*b.repeatability), unit)
                                   .arg(b.readings)
                             : t("MSG_CERT_NO_READINGS", "none (n = %1)").arg(b.readings),
             uncertaintyText(b.combined()) + unit,
             QStringLiteral("U = %1%2 (k = 2)").arg(uncertaintyText(b.expanded()), unit)});
    }
    return rows;
}

QString serialText(std::uint32_t serial) {
    return QStringLiteral("%1 (%2)").arg(serialNumberText(serial)).arg(serial);
}

// Page layout, in points from the top left corner.
constexpr double left = 50;
constexpr double right = TPdfDocument::pageWidth - 50;
constexpr double rowHeight = 14;
constexpr double tableBottom = 730;
constexpr double signatureLine = 760;
constexpr double footerLine = 810;
constexpr double tableFont = 9;
constexpr double smallTableFont = 8;
constexpr double columnGap = 8;
constexpr double headerLineHeight = 11;

// A table's columns, laid out from the measured widths of its texts in the language shown: each
// column as wide as its widest cell and its heading; when the page is too narrow for that, the
// headings break between words, and only then the widest columns give way (their cells end with
// an ellipsis). No text runs into the next column in any language.
struct TColumns {
    std::vector<double> x;
    std::vector<double> width;
    std::vector<QStringList> heading; // each column's heading, line by line
    int headingLines = 1;
    double size = tableFont;
};

QStringList wrapped(const TPdfDocument& pdf, const QString& text, double width, double size) {
    QStringList lines;
    for (const QString& word : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        if (!lines.isEmpty() &&
            pdf.textWidth(lines.last() + QLatin1Char(' ') + word, TPdfFont::Bold, size) <= width)
            lines.last() += QLatin1Char(' ') + word;
        else
            lines << word;
    }
    if (lines.isEmpty())
        lines << QString();
    return lines;
}

TColumns layoutColumns(const TPdfDocument& pdf, const QStringList& header,
                       const std::vector<QStringList>& rows, double size) {
    const auto n = std::size_t(header.size());
    std::vector<double> cells(n, 0), whole(n, 0), words(n, 0);
    for (std::size_t c = 0; c < n; ++c) {
        whole[c] = pdf.textWidth(header[qsizetype(c)], TPdfFont::Bold, size);
        for (const QString& word : header[qsizetype(c)].split(QLatin1Char(' ')))
            words[c] = std::max(words[c], pdf.textWidth(word, TPdfFont::Bold, size));
        for (const QStringList& row : rows)
            if (qsizetype(c) < row.size())
                cells[c] =
                    std::max(cells[c], pdf.textWidth(row[qsizetype(c)], TPdfFont::Regular, size));
    }
    const double room = (right - left) - columnGap * double(n - 1);
    const auto sum = [](const std::vector<double>& v) {
        double total = 0;
        for (double d : v)
            total += d;
        return total;
    };
    std::vector<double> width(n);
    for (std::size_t c = 0; c < n; ++c)
        width[c] = std::max(cells[c], whole[c]);
    if (sum(width) > room) {
        // Headings break between words; the room left goes to the headings that broke, the
        // narrowest first, so as few as possible take two lines.
        for (std::size_t c = 0; c < n; ++c)
            width[c] = std::max(cells[c], words[c]);
        std::vector<std::size_t> broken;
        for (std::size_t c = 0; c < n; ++c)
            if (whole[c] > width[c])
                broken.push_back(c);
        std::sort(broken.begin(), broken.end(), [&](std::size_t a, std::size_t b) {
            return whole[a] - width[a] < whole[b] - width[b];
        });
        for (std::size_t c : broken) {
            const double spare = room - sum(width);
            if (spare >= whole[c] - width[c])
                width[c] = whole[c];
        }
    }
    if (sum(width) > room) {
        // Still too wide: the widest columns are cut to one width that fits.
        std::vector<double> sorted = width;
        std::sort(sorted.begin(), sorted.end());
        double cap = sorted.back();
        double below = 0;
        for (std::size_t i = 0; i < n; ++i) {
            const double c = (room - below) / double(n - i);
            if (c <= sorted[i]) {
                cap = c;
                break;
            }
            below += sorted[i];
        }
        for (double& w : width)
            w = std::min(w, cap);
    }
    // What room is left spreads evenly between the columns.
    const double spare = std::max(0.0, room - sum(width)) / double(n);
    TColumns columns;
    columns.size = size;
    double x = left;
    for (std::size_t c = 0; c < n; ++c) {
        const double w = width[c] + spare;
        columns.x.push_back(x);
        columns.width.push_back(w);
        columns.heading.push_back(wrapped(pdf, header[qsizetype(c)], w, size));
        columns.headingLines = std::max(columns.headingLines, int(columns.heading.back().size()));
        x += w + columnGap;
    }
    return columns;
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

namespace {

// The certificate's pages as they are filled from the top: what goes on each page is collected
// first and drawn once the number of pages is known, so every page can say "page x of y".
class TPages {
public:
    using TDraw = std::function<void(TPdfDocument&)>;

    TPages(TPdfDocument& pdf_, QString laterHeading_)
        : pdf(pdf_), laterHeading(std::move(laterHeading_)) {
        pages.emplace_back();
    }

    TPdfDocument& pdf;
    double y = 0;

    void text(double x, double at, const QString& text, TPdfFont font, double size,
              double width = 0) {
        pages.back().push_back([=](TPdfDocument& d) { d.text(x, at, text, font, size, width); });
    }
    void line(double x1, double y1, double x2, double y2, double width) {
        pages.back().push_back([=](TPdfDocument& d) { d.line(x1, y1, x2, y2, width); });
    }
    // Starts a page when what follows needs more than the room left on this one.
    bool need(double height, double bottom = tableBottom) {
        if (y + height <= bottom)
            return false;
        pages.emplace_back();
        text(left, 60, laterHeading, TPdfFont::Bold, 10, right - left);
        y = 90;
        return true;
    }
    int count() const { return int(pages.size()); }
    void draw(int page, TPdfDocument& d) const {
        for (const TDraw& op : pages[std::size_t(page)])
            op(d);
    }

private:
    QString laterHeading;
    std::vector<std::vector<TDraw>> pages;
};

// The heading of a table with its rule; returns the baseline of the first row.
double tableHeader(TPages& pages, const TColumns& columns) {
    const double y = pages.y;
    for (std::size_t c = 0; c < columns.x.size(); ++c)
        for (qsizetype line = 0; line < columns.heading[c].size(); ++line)
            pages.text(columns.x[c], y + headerLineHeight * double(line), columns.heading[c][line],
                       TPdfFont::Bold, columns.size, columns.width[c]);
    const double rule = y + headerLineHeight * double(columns.headingLines - 1) + 4;
    pages.line(left, rule, right, rule, 0.75);
    return rule + rowHeight + 2;
}

// Label and value pairs one under the other; the values start where the longest label of the
// language shown ends.
void labelledLines(TPages& pages, const std::vector<std::pair<QString, QString>>& lines,
                   double size = 10) {
    double labels = 0;
    for (const auto& line : lines)
        labels = std::max(labels, pages.pdf.textWidth(line.first, TPdfFont::Bold, size));
    const double valueX = left + std::min(labels + 12, (right - left) * 0.45);
    for (const auto& [label, value] : lines) {
        pages.need(rowHeight);
        pages.text(left, pages.y, label, TPdfFont::Bold, size, valueX - left - 12);
        pages.text(valueX, pages.y, value, TPdfFont::Regular, size, right - valueX);
        pages.y += rowHeight;
    }
}

// A text of several lines, broken between words to the page's width.
void paragraph(TPages& pages, const QString& text, double size = 8) {
    QStringList lines;
    for (const QString& word : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        if (!lines.isEmpty() && pages.pdf.textWidth(lines.last() + QLatin1Char(' ') + word,
                                                    TPdfFont::Regular, size) <= right - left)
            lines.last() += QLatin1Char(' ') + word;
        else
            lines << word;
    }
    for (const QString& line : lines) {
        pages.need(size + 3);
        pages.text(left, pages.y, line, TPdfFont::Regular, size, right - left);
        pages.y += size + 3;
    }
}

// A table whose heading comes again at the top of every page it runs onto.
// The wide tables (results and annex) are set a size smaller, so that every column fits the page
// in every language.
void table(TPages& pages, const QStringList& header, const std::vector<QStringList>& rows,
           const QString& empty, double size = tableFont) {
    const TColumns columns = layoutColumns(pages.pdf, header, rows, size);
    const double headingHeight = headerLineHeight * double(columns.headingLines) + 10;
    pages.need(headingHeight + rowHeight);
    pages.y = tableHeader(pages, columns);
    if (rows.empty()) {
        pages.text(left, pages.y, empty, TPdfFont::Regular, size, right - left);
        pages.y += rowHeight;
    }
    for (const QStringList& row : rows) {
        if (pages.need(rowHeight))
            pages.y = tableHeader(pages, columns);
        for (std::size_t c = 0; c < columns.x.size() && qsizetype(c) < row.size(); ++c)
            pages.text(columns.x[c], pages.y, row[qsizetype(c)], TPdfFont::Regular, size,
                       columns.width[c]);
        pages.y += rowHeight;
    }
}

} // namespace

TCertificatePdf certificatePdf(const TCalibrationSession& session, const TTranslator& translator,
                               const TLaboratory& laboratory) {
    const TCertificateTexts t(translator);
    const QString title = t("MSG_CERT_TITLE", "Calibration certificate");
    const THistoryInstrument& instrument = session.instrument;
    const std::vector<TPointResult> results = pointResults(session);

    const std::vector<std::pair<QString, QString>> identity{
        {t("MSG_CERT_CUSTOMER", "Customer"), givenText(t, session.details.customer)},
        {t("MSG_CERT_PROCEDURE", "Calibration procedure"), givenText(t, session.details.procedure)},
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
        {t("MSG_CERT_REFERENCE_U", "Reference uncertainty"),
         session.details.referenceUncertainty
             ? t("MSG_CERT_REFERENCE_U_TEXT", "U = %1 (k = 2) in the unit of each point")
                   .arg(givenNumber(*session.details.referenceUncertainty))
             : t("MSG_CERT_NOT_GIVEN", "not given")},
        {t("MSG_CERT_TOLERANCE", "Tolerance"), toleranceText(t, session.details)},
        {t("MSG_CERT_RULE", "Decision rule"), decisionRuleName(t, session.details)},
        {t("MSG_CERT_RECEIVED", "Condition as received"), receivedText(t, session, results)},
        {t("MSG_CERT_NEXT", "Next calibration"), dateText(t, session.details.nextCalibration)},
        {t("MSG_CERT_REMARKS", "Remarks"), givenText(t, session.details.remarks)},
    };
    const QStringList header{
        t("MSG_CERT_POINT", "Point"),     t("MSG_CERT_REGISTER", "Register"),
        t("MSG_CERT_SENT", "Value sent"), t("MSG_CERT_AS_FOUND", "As found"),
        t("MSG_CERT_AS_LEFT", "As left"), t("MSG_CERT_DIFFERENCE", "Difference"),
        t("MSG_CERT_RESULT", "Result")};
    std::vector<QStringList> rows;
    bool flowRows = false;
    for (const TCalibrationPointRecord& p : session.points) {
        if (isCheck(p))
            continue;
        rows.push_back({pointText(t, p), registerText(t, p), sentText(p),
                        QString::number(comparedFound(p)), QString::number(comparedLeft(p)),
                        differenceText(p), resultText(t, p, session.details)});
        flowRows = flowRows || isFlow(p);
    }

    const QString number = certificateNumber(session);
    // The same session gives the same file: the document's date is the session's.
    const QDateTime date = session.finished.isValid() ? session.finished : session.started;
    TPdfDocument pdf(
        QStringLiteral("%1 %2 - %3 %4")
            .arg(title, number, instrument.modelName, serialNumberText(instrument.serial)),
        date.isValid() ? date : QDateTime::fromSecsSinceEpoch(0, Qt::UTC));
    TPages pages(pdf, QStringLiteral("%1 %2 - %3 %4")
                          .arg(title, number, instrument.modelName, serialText(instrument.serial)));

    const QString numbered =
        t("MSG_CERT_NUMBER", "Certificate number") + QStringLiteral(": ") + number;
    const double numberWidth = pdf.textWidth(numbered, TPdfFont::Bold, 10);
    // The laboratory that issues the certificate heads it.
    pages.text(left, 48,
               laboratory.name.isEmpty() ? t("MSG_CERT_NO_LABORATORY", "Laboratory not given")
                                         : laboratory.name,
               TPdfFont::Bold, 11, right - left);
    QStringList about;
    if (!laboratory.address.isEmpty())
        about << laboratory.address;
    if (!laboratory.accreditation.isEmpty())
        about << t("MSG_CERT_ACCREDITATION", "Accreditation %1").arg(laboratory.accreditation);
    pages.text(left, 61, about.join(QStringLiteral(" - ")), TPdfFont::Regular, 9, right - left);
    pages.text(left, 90, title, TPdfFont::Bold, 18, right - left - numberWidth - 12);
    pages.text(right - numberWidth, 90, numbered, TPdfFont::Bold, 10);
    pages.line(left, 100, right, 100, 1);
    pages.y = 122;
    labelledLines(pages, identity);
    if (!session.hash.isEmpty()) {
        // The session's link in the history's record chain: with it the certificate can be
        // checked against the history (vestrima-cli history --verify). Drawn whole, never cut.
        pages.need(2 * rowHeight);
        pages.text(left, pages.y, t("MSG_CERT_HASH", "History record hash"), TPdfFont::Bold, 10,
                   right - left);
        pages.y += rowHeight;
        pages.text(left, pages.y, session.hash, TPdfFont::Regular, 8);
        pages.y += rowHeight;
    }

    pages.y += 28;
    if (!results.empty()) {
        pages.need(60);
        pages.text(left, pages.y, t("MSG_CERT_RESULTS", "Results"), TPdfFont::Bold, 12,
                   right - left);
        pages.y += 22;
        table(pages,
              {t("MSG_CERT_POINT", "Point"), t("MSG_CERT_CONDITION", "Condition"),
               t("MSG_CERT_VALUE", "Indication or output"), t("MSG_CERT_ERROR", "Error"),
               t("MSG_CERT_ERROR_SPAN", "Error (% of span)"), t("MSG_CERT_TOLERANCE", "Tolerance"),
               t("MSG_CERT_EXPANDED", "U (k = 2)"), t("MSG_CERT_RESULT", "Result")},
              resultRows(t, results), {}, smallTableFont);
        pages.y += 4;
        paragraph(pages,
                  t("MSG_CERT_RESULTS_NOTE",
                    "Error = indication or output - nominal value. As found is derived from the "
                    "calibration words before and after the adjustment; as left is the mean of "
                    "the readings after it (live readings of an input, an external meter's "
                    "readings of an output)."));
        paragraph(pages, session.details.decisionRule.value_or(TDecisionRule::Simple) ==
                                 TDecisionRule::Guarded
                             ? t("MSG_CERT_RULE_GUARDED_TEXT",
                                 "Decision rule: guarded acceptance with a guard band of U. A "
                                 "point passes when |error| <= tolerance - U, fails when |error| "
                                 "> tolerance + U, and is conditional in between.")
                             : t("MSG_CERT_RULE_SIMPLE_TEXT",
                                 "Decision rule: simple acceptance. A point passes when "
                                 "|error| <= tolerance and fails otherwise; the uncertainty U is "
                                 "stated beside it."));
        pages.y += 16;
    }
    pages.need(60);
    pages.text(left, pages.y, t("MSG_CERT_POINTS", "Calibration points"), TPdfFont::Bold, 12,
               right - left);
    pages.y += 22;
    table(pages, header, rows,
          t("MSG_CERT_NO_POINTS", "No calibration point was recorded in this session."));
    if (flowRows) {
        pages.need(rowHeight);
        pages.text(left, pages.y,
                   t("MSG_CERT_FLOW_NOTE", "Flow rows: the value sent is the velocity "
                                           "(m/s*100); as found and as left are the ADC count."),
                   TPdfFont::Regular, 8, right - left);
        pages.y += rowHeight;
    }
    const std::vector<QStringList> budget = budgetRows(t, results);
    if (!budget.empty()) {
        pages.y += 16;
        pages.need(80);
        pages.text(left, pages.y, t("MSG_CERT_ANNEX", "Annex: measurement uncertainty"),
                   TPdfFont::Bold, 12, right - left);
        pages.y += 22;
        table(pages,
              {t("MSG_CERT_POINT", "Point"), t("MSG_CERT_U_REFERENCE", "Reference standard"),
               t("MSG_CERT_U_RESOLUTION", "Resolution"),
               t("MSG_CERT_U_REPEATABILITY", "Repeatability"),
               t("MSG_CERT_U_COMBINED", "Combined u"), t("MSG_CERT_EXPANDED", "U (k = 2)")},
              budget, {}, smallTableFont);
        pages.y += 4;
        paragraph(pages,
                  t("MSG_CERT_ANNEX_NOTE",
                    "Standard uncertainties in the unit of the point (GUM): reference standard = "
                    "its expanded uncertainty / 2; resolution = one count of the instrument / "
                    "sqrt(12) (rectangular, a full count wide); repeatability = standard "
                    "deviation of the mean of the n readings at the point; combined u = root "
                    "sum of squares; U = 2 u (k = 2, about 95 %)."));
    }
    pages.y += 8;
    pages.need(rowHeight);
    pages.text(left, pages.y,
               t("MSG_CERT_RELATE", "The results relate only to the item calibrated."),
               TPdfFont::Regular, 9, right - left);
    pages.y += rowHeight;
    // Who approved the certificate signs it on paper, under the last of its contents.
    pages.need(0, signatureLine - 24);

    const QString pageText = t("MSG_CERT_PAGE", "Page %1 of %2");
    const QString note = t("MSG_CERT_NOTE", "Calibration words as the instrument answered them; "
                                            "difference = as left - as found.");
    const int count = pages.count();
    for (int page = 1; page <= count; ++page) {
        if (page > 1)
            pdf.newPage();
        pages.draw(page - 1, pdf);
        if (page == count) {
            const QString approved =
                laboratory.signatory.isEmpty()
                    ? t("MSG_CERT_APPROVED", "Approved by (name, signature)")
                    : t("MSG_CERT_SIGNATORY", "Authorised signatory: %1 (signature)")
                          .arg(laboratory.signatory);
            const QString dated = t("MSG_CERT_DATE", "Date");
            pdf.line(left, signatureLine, 330, signatureLine, 0.5);
            pdf.line(360, signatureLine, right, signatureLine, 0.5);
            pdf.text(left, signatureLine + 10, approved, TPdfFont::Regular, 8, 280);
            pdf.text(360, signatureLine + 10, dated, TPdfFont::Regular, 8, right - 360);
            const QString end = t("MSG_CERT_END", "End of certificate");
            pdf.text((left + right - pdf.textWidth(end, TPdfFont::Bold, 8)) / 2, signatureLine + 26,
                     end, TPdfFont::Bold, 8);
        }
        pdf.line(left, footerLine - 12, right, footerLine - 12, 0.5);
        // Every page carries the certificate's number with its own.
        const QString pageNumber = number + QStringLiteral(" - ") + pageText.arg(page).arg(count);
        // The note takes the whole width; the number and the page stand under it.
        pdf.text(left, footerLine, note, TPdfFont::Regular, 8, right - left);
        pdf.text(right - pdf.textWidth(pageNumber, TPdfFont::Regular, 8), footerLine + 11,
                 pageNumber, TPdfFont::Regular, 8);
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
        if (isCheck(p))
            continue;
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
            QString::number(comparedFound(p)),
            QString::number(comparedLeft(p)),
            differenceText(p),
            resultText(t, p, session.details),
        });
    }
    return csv;
}

QStringList writeCertificatePdf(const TCalibrationSession& session, const TTranslator& translator,
                                const QString& path, const TLaboratory& laboratory) {
    const TCertificatePdf pdf = certificatePdf(session, translator, laboratory);
    writeFileChecked(path, pdf.bytes);
    return pdf.unshownTexts;
}

void writeCertificateCsv(const TCalibrationSession& session, const TTranslator& translator,
                         const QString& path) {
    writeFileChecked(path, certificateCsv(session, translator));
}
