#pragma once
// A small PDF 1.4 writer for plain documents: A4 pages with text lines in the standard fonts
// Helvetica and Helvetica-Bold (not embedded, WinAnsiEncoding) and straight lines. It needs no
// Qt Gui, so the command-line tool can write PDF documents. The same calls give the same bytes.
#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <vector>

enum class TPdfFont { Regular, Bold };

class TPdfWriter {
public:
    // A4 in points (1/72 inch).
    static constexpr double pageWidth = 595.28;
    static constexpr double pageHeight = 841.89;

    // Starts a new page; the first text or line starts one when none was started.
    void newPage();
    int pageCount() const { return static_cast<int>(pages.size()); }

    // Positions are in points from the left and from the top edge of the page; y is the
    // baseline of the text. Characters WinAnsiEncoding cannot show become '?'.
    void text(double x, double y, const QString& text, TPdfFont font = TPdfFont::Regular,
              double size = 10);
    void line(double x1, double y1, double x2, double y2, double width = 0.5);

    // The width of the text as the font draws it, in points.
    static double textWidth(const QString& text, TPdfFont font, double size);
    // The text as it fits in width: unchanged when it does, else its beginning followed by an
    // ellipsis, so a long value never runs into the next column or past the margin.
    static QString fitted(const QString& text, TPdfFont font, double size, double width);

    // The whole file. Title goes to the document information with the creation date (the
    // current time when invalid); Producer is "Vestrima".
    QByteArray document(const QString& title, const QDateTime& created) const;

    // The bytes of a PDF literal string, with its parentheses: WinAnsi codes, (, ) and \ escaped.
    static QByteArray literal(const QString& text);
    // A character's WinAnsiEncoding code; '?' for a character the encoding lacks.
    static char winAnsi(char32_t c);

private:
    QByteArray& current();
    std::vector<QByteArray> pages; // the content stream of each page
};
