#pragma once
// A PDF document of A4 pages with lines of text and straight lines, drawn with cairo and laid out
// with pango in a module loaded on the first document (pdf_backend.h): any Unicode text is shaped
// and the fonts are embedded (subsets), so the document looks the same everywhere and its text can
// be searched and copied. A character the main font lacks is taken from another installed font
// (fontconfig); a text with a character no installed font has is still drawn (with a placeholder
// box) and is listed by unshownTexts(). Needs no Qt Gui, so the command-line tool can write PDF
// documents. The same calls give the same bytes.
#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <memory>

enum class TPdfFont { Regular, Bold };

class TPdfBackend;

class TPdfDocument {
public:
    // A4 in points (1/72 inch).
    static constexpr double pageWidth = 595.28;
    static constexpr double pageHeight = 841.89;

    // Title and creation date go to the document information; the date is written as given
    // (the same session gives the same file).
    TPdfDocument(const QString& title, const QDateTime& created);
    ~TPdfDocument();
    TPdfDocument(const TPdfDocument&) = delete;
    TPdfDocument& operator=(const TPdfDocument&) = delete;

    // Ends the current page and starts the next; the document starts with one page.
    void newPage();

    // Positions are in points from the left and from the top edge of the page; y is the
    // baseline of the text. With a width, a text that does not fit ends with an ellipsis, so a
    // long value never runs into the next column or past the margin. Line breaks and other
    // control characters are drawn as spaces.
    void text(double x, double y, const QString& text, TPdfFont font = TPdfFont::Regular,
              double size = 10, double width = 0);
    void line(double x1, double y1, double x2, double y2, double width = 0.5);

    // The width of the text as it is drawn, in points.
    double textWidth(const QString& text, TPdfFont font, double size) const;

    // Each text that had a character no installed font could show, once, in drawing order.
    const QStringList& unshownTexts() const { return unshown; }

    // Ends the document and gives the whole file; raises TError when cairo fails. The constructor
    // raises TError when the drawing module cannot be loaded.
    QByteArray finish();

private:
    std::unique_ptr<TPdfBackend> backend;
    QStringList unshown;
};
