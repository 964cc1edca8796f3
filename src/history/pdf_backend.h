#pragma once
// What draws a PDF document: the cairo and pango module (libvestrima-pdf.so), loaded the first
// time a document is made, so that the programs and commands that make none never load cairo,
// pango and the font libraries. Both sides are built together; the module knows nothing of the
// program's own libraries and says a failure as a text rather than an exception.
#include <QByteArray>
#include <QDateTime>
#include <QString>

class TPdfBackend {
public:
    virtual ~TPdfBackend() = default;
    virtual void newPage() = 0;
    // False when the text had a character no installed font shows (drawn as a box).
    virtual bool text(double x, double y, const QString& text, bool bold, double size,
                      double width) = 0;
    virtual void line(double x1, double y1, double x2, double y2, double width) = 0;
    virtual double textWidth(const QString& text, bool bold, double size) = 0;
    // The whole file in bytes, or the reason it could not be made in error.
    virtual QByteArray finish(QString& error) = 0;
};

// The module's one entry, by this name.
using TPdfBackendFactory = TPdfBackend* (*)(double pageWidth, double pageHeight,
                                            const QString& title, const QDateTime& created);
inline constexpr const char* pdfBackendEntry = "vestrimaCreatePdfBackend";
inline constexpr const char* pdfModuleName = "libvestrima-pdf.so";
