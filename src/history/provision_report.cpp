/*
 * Renders a provisioning batch as a paged PDF report and as CSV. Both read their texts through the
 * translator with English fallbacks and share the helpers that format result, serial, revision and
 * batch number. The PDF puts an identity block and the start of the table on page 1; later pages
 * carry a short heading and continue the table. The page count is worked out before drawing, so
 * each footer can say "Page n of m". The write functions build the bytes and hand them to
 * writeFileChecked.
 */
#include "history/provision_report.h"
#include "history/isolated_text.h"

#include "history/certificate.h"
#include "history/pdf_document.h"
#include "i18n/translator.h"
#include "link/checked_file.h"
#include "model/register_coding.h"

#include <algorithm>
#include <array>
#include <utility>

namespace {

using TReportTexts = TFallbackTexts;

QString resultText(const TReportTexts& t, const QString& result) {
    // Only these three stored codes are translated; any other value is shown as stored.
    if (result == QLatin1String("passed"))
        return t("MSG_PROV_PASSED", "passed");
    if (result == QLatin1String("failed"))
        return t("MSG_PROV_FAILED", "failed");
    if (result == QLatin1String("skipped"))
        return t("MSG_PROV_SKIPPED", "skipped");
    return result;
}

QString serialText(const TProvisionRecord& r) {
    return r.serial ? serialNumberText(*r.serial) : QString();
}

QString revisionOf(const TProvisionRecord& r) {
    return r.revision ? revisionText(*r.revision) : QString();
}

QString batchNumber(const TProvisionBatch& batch) {
    // The id is zero-padded to six digits, so id 42 gives "VP-000042".
    return QStringLiteral("VP-%1").arg(batch.id, 6, 10, QLatin1Char('0'));
}

// ISO 8601 in local time with its offset from UTC.
QString isoLocal(const QDateTime& time) {
    // Uses the local offset at that instant, so the text keeps the same moment with its offset. An
    // invalid time gives an empty string, which leaves a blank CSV cell.
    return time.isValid()
               ? time.toOffsetFromUtc(time.toLocalTime().offsetFromUtc()).toString(Qt::ISODate)
               : QString();
}

constexpr double left = 50;
constexpr double right = TPdfDocument::pageWidth - 50;
constexpr double rowHeight = 14;
constexpr double tableBottom = 780;
constexpr double footerLine = 810;
// Left edges of the six table columns. Each cell is cut to end 4 points before the next column;
// the last one runs to the right margin.
constexpr std::array<double, 6> columns{left, 105, 180, 250, 305, 360};

} // namespace

TProvisionReportPdf provisionReportPdf(const TProvisionBatch& batch,
                                       const TTranslator& translator) {
    const TReportTexts t(translator);
    const QString title = t("MSG_PROV_TITLE", "Production report");
    int passed = 0;
    for (const TProvisionRecord& r : batch.results)
        passed += r.result == QLatin1String("passed") ? 1 : 0;
    const std::vector<std::pair<QString, QString>> identity{
        {t("MSG_PROV_STARTED", "Started"), localTimeText(batch.started)},
        {t("MSG_PROV_FINISHED", "Finished"), batch.finished.isValid()
                                                 ? localTimeText(batch.finished)
                                                 : t("MSG_PROV_NOT_FINISHED", "not finished")},
        {t("MSG_PROV_ACCOUNT", "Bench account"), batch.user},
        {t("MSG_PROV_FILE", "Configuration file"), isolatedText(batch.fileName)},
        {t("MSG_PROV_CHECKSUM", "File checksum (SHA-256)"), batch.fileChecksum},
        {t("MSG_PROV_YEAR", "Serial number year"), QString::number(batch.serialYear)},
        {t("MSG_PROV_COUNT", "Instruments passed"),
         QStringLiteral("%1 / %2").arg(passed).arg(batch.results.size())},
    };
    const std::array<QString, 6> header{
        t("MSG_PROV_PORT", "Port"),     t("MSG_PROV_MODEL", "Model"),
        t("MSG_PROV_SERIAL", "Serial"), t("MSG_PROV_REVISION", "Revision"),
        t("MSG_PROV_RESULT", "Result"), t("MSG_PROV_REASON", "Reason"),
    };
    std::vector<std::array<QString, 6>> rows;
    for (const TProvisionRecord& r : batch.results)
        rows.push_back(
            {r.port, r.modelName, serialText(r), revisionOf(r), resultText(t, r.result), r.reason});

    // With the seven identity rows: 110 + 7 × 14 + 30 = 238.
    const double firstTableTop = 110 + rowHeight * double(identity.size()) + 30;
    const double laterTableTop = 90;
    const auto rowsFrom = [](double top) {
        // Rows fit below the header line and above tableBottom, with at least one per page. Page 1
        // takes (780 − 258) / 14 = 37 rows and later pages take (780 − 110) / 14 = 47.
        return std::max(1, static_cast<int>((tableBottom - (top + rowHeight + 6)) / rowHeight));
    };
    const int firstRows = rowsFrom(firstTableTop);
    const int laterRows = rowsFrom(laterTableTop);
    const int total = static_cast<int>(rows.size());
    // Ceiling division over the rows left after page 1. For 100 rows: 1 + (63 + 46) / 47 = 3
    // pages. No rows still gives one page.
    const int pages = total <= firstRows ? 1 : 1 + (total - firstRows + laterRows - 1) / laterRows;
    const QString number = batchNumber(batch);
    // The same batch gives the same file: the document's date is the batch's.
    const QDateTime date = batch.finished.isValid() ? batch.finished : batch.started;
    TPdfDocument pdf(QStringLiteral("%1 %2").arg(title, number),
                     date.isValid() ? date : QDateTime::fromSecsSinceEpoch(0, Qt::UTC));
    // Index of the next row to draw, carried from page to page.
    std::size_t next = 0;
    for (int page = 1; page <= pages; ++page) {
        if (page > 1)
            pdf.newPage();
        double y = 0;
        if (page == 1) {
            pdf.text(left, 70, title, TPdfFont::Bold, 18);
            const QString numbered = t("MSG_PROV_NUMBER", "Batch") + QStringLiteral(": ") + number;
            // Right-aligned: starts the text its own width before the right margin.
            pdf.text(right - pdf.textWidth(numbered, TPdfFont::Bold, 10), 70, numbered,
                     TPdfFont::Bold, 10);
            pdf.line(left, 80, right, 80, 1);
            y = 110;
            for (const auto& [label, value] : identity) {
                pdf.text(left, y, label, TPdfFont::Bold, 10);
                pdf.text(200, y, value, TPdfFont::Regular, 10, right - 200);
                y += rowHeight;
            }
            // Jumps to the precomputed table top, so the drawn rows match the firstRows capacity.
            y = firstTableTop;
        } else {
            pdf.text(left, 60, QStringLiteral("%1 %2").arg(title, number), TPdfFont::Bold, 10);
            y = laterTableTop;
        }
        for (std::size_t c = 0; c < columns.size(); ++c)
            pdf.text(columns[c], y, header[c], TPdfFont::Bold, 9);
        pdf.line(left, y + 4, right, y + 4, 0.75);
        y += rowHeight + 6;
        const int count = page == 1 ? firstRows : laterRows;
        // Stops at the page's capacity or when all rows are drawn, whichever comes first.
        for (int i = 0; i < count && next < rows.size(); ++i, ++next) {
            for (std::size_t c = 0; c < columns.size(); ++c) {
                const double end = c + 1 < columns.size() ? columns[c + 1] - 4 : right;
                pdf.text(columns[c], y, rows[next][c], TPdfFont::Regular, 9, end - columns[c]);
            }
            y += rowHeight;
        }
        pdf.line(left, footerLine - 12, right, footerLine - 12, 0.5);
        const QString pageNumber = t("MSG_CERT_PAGE", "Page %1 of %2").arg(page).arg(pages);
        pdf.text(right - pdf.textWidth(pageNumber, TPdfFont::Regular, 8), footerLine, pageNumber,
                 TPdfFont::Regular, 8);
    }
    TProvisionReportPdf out;
    out.bytes = pdf.finish();
    // Handed back to the caller of writeProvisionReportPdf.
    out.unshownTexts = pdf.unshownTexts();
    return out;
}

QByteArray provisionReportCsv(const TProvisionBatch& batch, const TTranslator& translator) {
    const TReportTexts t(translator);
    // Twelve header columns, matching the twelve values of each record line below.
    QByteArray csv = csvLine({
        t("MSG_PROV_NUMBER", "Batch"),
        t("MSG_PROV_STARTED", "Started"),
        t("MSG_PROV_ACCOUNT", "Bench account"),
        t("MSG_PROV_FILE", "Configuration file"),
        t("MSG_PROV_CHECKSUM", "File checksum (SHA-256)"),
        t("MSG_PROV_TIME", "Time"),
        t("MSG_PROV_PORT", "Port"),
        t("MSG_PROV_MODEL", "Model"),
        t("MSG_PROV_SERIAL", "Serial"),
        t("MSG_PROV_REVISION", "Revision"),
        t("MSG_PROV_RESULT", "Result"),
        t("MSG_PROV_REASON", "Reason"),
    });
    const QString number = batchNumber(batch);
    // One line per result, with the batch fields repeated on each. A batch without results gives
    // only the header. The file name is written as stored, without the isolatedText used in the
    // PDF.
    for (const TProvisionRecord& r : batch.results)
        csv += csvLine({number, isoLocal(batch.started), batch.user, batch.fileName,
                        batch.fileChecksum, isoLocal(r.time), r.port, r.modelName, serialText(r),
                        revisionOf(r), resultText(t, r.result), r.reason});
    return csv;
}

QStringList writeProvisionReportPdf(const TProvisionBatch& batch, const TTranslator& translator,
                                    const QString& path) {
    const TProvisionReportPdf pdf = provisionReportPdf(batch, translator);
    writeFileChecked(path, pdf.bytes);
    return pdf.unshownTexts;
}

void writeProvisionReportCsv(const TProvisionBatch& batch, const TTranslator& translator,
                             const QString& path) {
    writeFileChecked(path, provisionReportCsv(batch, translator));
}
