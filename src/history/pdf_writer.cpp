/*
 * Builds a PDF 1.4 file in memory. The text and line calls append content-stream operators to the
 * buffer of the current page, starting a page when none exists, and turn the top-based y into
 * PDF's bottom-based y through pageHeight. Text is encoded to single WinAnsi bytes, measured with
 * the per-character width tables, and can be shortened with an ellipsis to fit a column.
 * document() then writes fixed objects 1 to 5 and a page object and content stream for each page.
 * It records each object's byte offset for the cross-reference table and trailer that close the
 * file.
 */
#include "history/pdf_writer.h"

#include <array>
#include <utility>

namespace {

// Advance widths (1/1000 em) of the printable ASCII characters 32 to 126, from the fonts'
// metrics; other characters count as a digit's width.
constexpr std::array<short, 95> helveticaWidths{
    278, 278, 355, 556, 556, 889, 667, 191, 333, 333, 389, 584, 278, 333,  278, 278, 556, 556, 556,
    556, 556, 556, 556, 556, 556, 556, 278, 278, 584, 584, 584, 556, 1015, 667, 667, 722, 722, 667,
    611, 778, 722, 278, 500, 667, 556, 833, 722, 778, 667, 778, 722, 667,  611, 722, 667, 944, 667,
    667, 611, 278, 278, 278, 469, 556, 333, 556, 556, 500, 556, 556, 278,  556, 556, 222, 222, 500,
    222, 833, 556, 556, 556, 556, 333, 500, 278, 556, 500, 722, 500, 500,  500, 334, 260, 334, 584};
constexpr std::array<short, 95> helveticaBoldWidths{
    278, 333, 474, 556, 556, 889, 722, 238, 333, 333, 389, 584, 278, 333, 278, 278, 556, 556, 556,
    556, 556, 556, 556, 556, 556, 556, 333, 333, 584, 584, 584, 611, 975, 722, 722, 722, 722, 667,
    611, 778, 722, 278, 556, 722, 611, 833, 722, 778, 667, 778, 722, 667, 611, 722, 667, 944, 667,
    667, 611, 333, 278, 333, 584, 556, 333, 556, 611, 556, 611, 556, 333, 611, 611, 278, 278, 556,
    278, 889, 611, 611, 611, 611, 389, 556, 333, 611, 556, 778, 556, 556, 500, 389, 280, 389, 584};

// The characters WinAnsiEncoding puts at 0x80 to 0x9F; from 0xA0 it follows Latin-1.
constexpr std::array<std::pair<char32_t, unsigned char>, 27> winAnsiHigh{{
    {0x20AC, 0x80}, {0x201A, 0x82}, {0x0192, 0x83}, {0x201E, 0x84}, {0x2026, 0x85}, {0x2020, 0x86},
    {0x2021, 0x87}, {0x02C6, 0x88}, {0x2030, 0x89}, {0x0160, 0x8A}, {0x2039, 0x8B}, {0x0152, 0x8C},
    {0x017D, 0x8E}, {0x2018, 0x91}, {0x2019, 0x92}, {0x201C, 0x93}, {0x201D, 0x94}, {0x2022, 0x95},
    {0x2013, 0x96}, {0x2014, 0x97}, {0x02DC, 0x98}, {0x2122, 0x99}, {0x0161, 0x9A}, {0x203A, 0x9B},
    {0x0153, 0x9C}, {0x017E, 0x9E}, {0x0178, 0x9F},
}};

// Writes two decimals, then strips trailing zeros and a bare dot, so 595.28 stays "595.28" and
// 12.00 becomes "12".
QByteArray number(double value) {
    QByteArray text = QByteArray::number(value, 'f', 2);
    // 12.50 -> 12.5, 12.00 -> 12: shorter and the same number.
    while (text.endsWith('0'))
        text.chop(1);
    if (text.endsWith('.'))
        text.chop(1);
    // A tiny negative value such as -0.001 prints as "-0.00", which the stripping above turns into
    // "-0".
    if (text == "-0")
        text = "0";
    return text;
}

// A PDF text string for the document information: UTF-16BE with its byte order mark, in hex.
QByteArray textString(const QString& text) {
    // Each QChar is one UTF-16 code unit, so a character outside the BMP comes out as its two
    // surrogates, as UTF-16BE needs. For example, é (0xE9) gives "00E9".
    QByteArray bytes("<FEFF");
    for (const QChar c : text)
        bytes += QByteArray::number(c.unicode(), 16).rightJustified(4, '0').toUpper();
    return bytes + '>';
}

QByteArray pdfDate(const QDateTime& time) {
    // Converted to UTC so the fixed "Z" suffix is true; 14:30:05 at UTC+2 is written as 123005Z.
    const QDateTime utc = time.toUTC();
    return "(D:" + utc.toString(QStringLiteral("yyyyMMddHHmmss")).toLatin1() + "Z)";
}

} // namespace

// Printable ASCII and 0xA0 to 0xFF map to themselves, because WinAnsi matches Latin-1 there.
// Anything else is looked up in the 27-entry table, so U+20AC gives 0x80. Control characters, 0x7F
// to 0x9F themselves and code points such as U+0100 give '?'.
char TPdfWriter::winAnsi(char32_t c) {
    if ((c >= 0x20 && c < 0x7F) || (c >= 0xA0 && c <= 0xFF))
        return static_cast<char>(c);
    for (const auto& [unicode, code] : winAnsiHigh) {
        if (unicode == c)
            return static_cast<char>(code);
    }
    return '?';
}

QByteArray TPdfWriter::literal(const QString& text) {
    QByteArray bytes("(");
    for (const char32_t c : text.toUcs4()) {
        const char code = winAnsi(c);
        // The check runs on the encoded byte, after winAnsi. Bytes above 0x7F go into the string
        // unescaped.
        if (code == '(' || code == ')' || code == '\\')
            bytes += '\\';
        bytes += code;
    }
    return bytes + ')';
}

// Sums the 1/1000-em widths and scales them by size. "Ab" in Regular at 10 points is (667 + 556) ×
// 10 / 1000 = 12.23 points. Codes outside 32 to 126, such as the WinAnsi high range, count as 556.
double TPdfWriter::textWidth(const QString& text, TPdfFont font, double size) {
    const auto& widths = font == TPdfFont::Bold ? helveticaBoldWidths : helveticaWidths;
    double total = 0;
    for (const char32_t c : text.toUcs4()) {
        const auto code = static_cast<unsigned char>(winAnsi(c));
        total += code >= 32 && code < 127 ? widths[code - 32] : 556;
    }
    return total * size / 1000.0;
}

// Keeps whole characters while their width plus one em for the ellipsis stays within width. At
// size 10 and width 30, up to 20 points of text are kept. When even the first character does not
// fit, only the ellipsis is returned.
QString TPdfWriter::fitted(const QString& text, TPdfFont font, double size, double width) {
    if (textWidth(text, font, size) <= width)
        return text;
    // The ellipsis is a full em wide in both fonts.
    const double ellipsis = size;
    QString kept;
    double used = 0;
    for (const char32_t c : text.toUcs4()) {
        const QString one = QString::fromUcs4(&c, 1);
        const double w = textWidth(one, font, size);
        if (used + w + ellipsis > width)
            break;
        kept += one;
        used += w;
    }
    return kept + QChar(0x2026);
}

void TPdfWriter::newPage() {
    pages.emplace_back();
}

// Text or lines drawn before any newPage() call go onto a page created here.
QByteArray& TPdfWriter::current() {
    if (pages.empty())
        newPage();
    return pages.back();
}

void TPdfWriter::text(double x, double y, const QString& text, TPdfFont font, double size) {
    // F1 and F2 are bound to objects 3 and 4 in each page's resources by document(). Td places the
    // baseline at x and the flipped y.
    current() += "BT /" + QByteArray(font == TPdfFont::Bold ? "F2" : "F1") + ' ' + number(size) +
                 " Tf " + number(x) + ' ' + number(pageHeight - y) + " Td " + literal(text) +
                 " Tj ET\n";
}

void TPdfWriter::line(double x1, double y1, double x2, double y2, double width) {
    // Sets the line width, moves to the first point, draws a line to the second and strokes it.
    current() += number(width) + " w " + number(x1) + ' ' + number(pageHeight - y1) + " m " +
                 number(x2) + ' ' + number(pageHeight - y2) + " l S\n";
}

QByteArray TPdfWriter::document(const QString& title, const QDateTime& created) const {
    // A document has at least one page, blank if nothing was drawn.
    std::vector<QByteArray> contents = pages;
    if (contents.empty())
        contents.emplace_back();

    // Objects: 1 catalog, 2 page tree, 3 and 4 the fonts, 5 the information, then each page
    // and its content stream.
    const int firstPage = 6;
    // With 3 pages this gives 5 + 6 = 11 objects: pages at 6, 8 and 10, and their contents at 7, 9
    // and 11.
    const int objectCount = firstPage - 1 + 2 * static_cast<int>(contents.size());
    // Indexed by object number; slot 0 stays unused for the free entry.
    std::vector<qsizetype> offsets(static_cast<std::size_t>(objectCount) + 1, 0);

    // The binary comment tells transfer programs that the file is not text.
    QByteArray pdf("%PDF-1.4\n%\xE2\xE3\xCF\xD3\n");
    const auto object = [&](int n, const QByteArray& body) {
        // The offset is taken before appending, so the table points at the "n 0 obj" line.
        offsets[static_cast<std::size_t>(n)] = pdf.size();
        pdf += QByteArray::number(n) + " 0 obj\n" + body + "\nendobj\n";
    };
    const auto ref = [](int n) { return QByteArray::number(n) + " 0 R"; };

    object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    QByteArray kids;
    for (std::size_t i = 0; i < contents.size(); ++i)
        kids += (i ? " " : "") + ref(firstPage + 2 * static_cast<int>(i));
    object(2, "<< /Type /Pages /Kids [" + kids + "] /Count " +
                  QByteArray::number(static_cast<qsizetype>(contents.size())) + " >>");
    object(3, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
    object(4, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold /Encoding "
              "/WinAnsiEncoding >>");
    const QDateTime date = created.isValid() ? created : QDateTime::currentDateTimeUtc();
    object(5, "<< /Title " + textString(title) + " /Producer (Vestrima) /CreationDate " +
                  pdfDate(date) + " >>");
    for (std::size_t i = 0; i < contents.size(); ++i) {
        const int page = firstPage + 2 * static_cast<int>(i);
        object(page, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + number(pageWidth) + ' ' +
                         number(pageHeight) + "] /Resources << /Font << /F1 3 0 R /F2 4 0 R >> " +
                         ">> /Contents " + ref(page + 1) + " >>");
        // Length counts only the page's content bytes, not the newline added before endstream.
        object(page + 1, "<< /Length " + QByteArray::number(contents[i].size()) + " >>\nstream\n" +
                             contents[i] + "\nendstream");
    }

    const qsizetype xref = pdf.size();
    // Every table entry, this free one included, is exactly 20 bytes including the trailing space
    // and newline.
    pdf += "xref\n0 " + QByteArray::number(objectCount + 1) + "\n0000000000 65535 f \n";
    for (int n = 1; n <= objectCount; ++n)
        pdf += QByteArray::number(offsets[static_cast<std::size_t>(n)]).rightJustified(10, '0') +
               " 00000 n \n";
    pdf += "trailer\n<< /Size " + QByteArray::number(objectCount + 1) +
           " /Root 1 0 R /Info 5 0 R >>\nstartxref\n" + QByteArray::number(xref) + "\n%%EOF\n";
    return pdf;
}
