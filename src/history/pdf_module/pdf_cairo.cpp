// The cairo and pango side of TPdfDocument, built as a module of its own (see pdf_backend.h).
#include "history/pdf_backend.h"

#include <cairo-pdf.h>
#include <cairo.h>
#include <pango/pangocairo.h>

namespace {

// The main face: DejaVu Sans covers Latin, Greek and Cyrillic; fontconfig falls back to other
// installed fonts (a CJK font for Chinese) for what it lacks.
constexpr const char* family = "DejaVu Sans";

// cairo's write callback: every chunk of output is appended to the QByteArray given as closure,
// the backend's bytes, so the whole file builds up in memory.
cairo_status_t appendTo(void* closure, const unsigned char* data, unsigned int length) {
    static_cast<QByteArray*>(closure)->append(reinterpret_cast<const char*>(data),
                                              static_cast<qsizetype>(length));
    return CAIRO_STATUS_SUCCESS;
}

// Text as one line: control characters (a pasted line break, a tab) become spaces.
QByteArray oneLine(const QString& text) {
    // A copy, since the argument is const; a CR LF pair becomes two spaces.
    QString line = text;
    for (QChar& c : line)
        if (c.category() == QChar::Other_Control || c == QChar::LineSeparator ||
            c == QChar::ParagraphSeparator)
            c = QLatin1Char(' ');
    return line.toUtf8();
}

class TCairoBackend : public TPdfBackend {
public:
    TCairoBackend(double pageWidth, double pageHeight, const QString& title,
                  const QDateTime& created) {
        surface = cairo_pdf_surface_create_for_stream(appendTo, &bytes, pageWidth, pageHeight);
        // Only an invalid date falls back to the current time, the one case where the same calls
        // give different bytes.
        const QDateTime date = created.isValid() ? created : QDateTime::currentDateTimeUtc();
        cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_TITLE,
                                       title.toUtf8().constData());
        cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_CREATOR, "Vestrima");
        // Written in UTC with a Z, so the stamp does not depend on the computer's time zone.
        const QByteArray stamp =
            date.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ssZ")).toLatin1();
        cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_CREATE_DATE, stamp.constData());
        cr = cairo_create(surface);
        layout = pango_cairo_create_layout(cr);
        // Glyph positions as the font designs them, not snapped to a screen's pixels: the same
        // text has the same width at every size and on every computer.
        cairo_font_options_t* options = cairo_font_options_create();
        cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
        cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
        pango_cairo_context_set_font_options(pango_layout_get_context(layout), options);
        cairo_font_options_destroy(options);
        // Needed after the context's font options change, so the layout drops measurements taken
        // with the old ones.
        pango_layout_context_changed(layout);
        pango_layout_set_single_paragraph_mode(layout, TRUE);
        regular = pango_font_description_from_string(family);
        bold = pango_font_description_from_string(family);
        pango_font_description_set_weight(bold, PANGO_WEIGHT_BOLD);
        // The source is set once, so text and lines are always black.
        cairo_set_source_rgb(cr, 0, 0, 0);
    }

    ~TCairoBackend() override {
        if (regular)
            pango_font_description_free(regular);
        if (bold)
            pango_font_description_free(bold);
        if (layout)
            g_object_unref(layout);
        if (cr)
            cairo_destroy(cr);
        if (surface)
            cairo_surface_destroy(surface);
    }
    TCairoBackend(const TCairoBackend&) = delete;
    TCairoBackend& operator=(const TCairoBackend&) = delete;

    void newPage() override { cairo_show_page(cr); }

    bool text(double x, double y, const QString& text, bool inBold, double size,
              double width) override {
        PangoLayout* laid = laidOut(text, inBold, size, width);
        // Read before drawing: an unknown glyph is one that no font in the fallback chain had.
        const bool shown = pango_layout_get_unknown_glyphs_count(laid) == 0;
        // pango draws a layout from its top left corner, so the start is raised by the baseline's
        // distance below the top. With y at 100 and a baseline 9.3 points down, drawing starts at
        // 90.7.
        const double baseline = pango_layout_get_baseline(laid) / double(PANGO_SCALE);
        cairo_move_to(cr, x, y - baseline);
        pango_cairo_show_layout(cr, laid);
        return shown;
    }

    void line(double x1, double y1, double x2, double y2, double width) override {
        cairo_set_line_width(cr, width);
        cairo_move_to(cr, x1, y1);
        cairo_line_to(cr, x2, y2);
        // Stroking clears the path, so each line starts a fresh one.
        cairo_stroke(cr);
    }

    double textWidth(const QString& text, bool inBold, double size) override {
        // Laid out as text() would lay it out without a width, so the measure matches the drawn
        // text.
        PangoLayout* laid = laidOut(text, inBold, size, 0);
        int width = 0;
        pango_layout_get_size(laid, &width, nullptr);
        return width / double(PANGO_SCALE);
    }

    QByteArray finish(QString& error) override {
        // Finishing flushes the last page through appendTo into bytes; the surface takes no
        // drawing afterwards.
        cairo_surface_finish(surface);
        const cairo_status_t status = cairo_surface_status(surface);
        if (status != CAIRO_STATUS_SUCCESS) {
            error = QString::fromUtf8(cairo_status_to_string(status));
            return {};
        }
        return bytes;
    }

private:
    // The layout holding the text in the font and size, as one line cut to width (0: uncut).
    PangoLayout* laidOut(const QString& text, bool inBold, double size, double width) {
        // The shared description is changed in place, so each call sets its size again before use.
        PangoFontDescription* description = inBold ? bold : regular;
        pango_font_description_set_absolute_size(description, size * PANGO_SCALE);
        pango_layout_set_font_description(layout, description);
        // -1 leaves the line unbounded; a width is given in pango units, PANGO_SCALE of them to a
        // point.
        pango_layout_set_width(layout, width > 0 ? static_cast<int>(width * PANGO_SCALE) : -1);
        pango_layout_set_ellipsize(layout, width > 0 ? PANGO_ELLIPSIZE_END : PANGO_ELLIPSIZE_NONE);
        const QByteArray utf8 = oneLine(text);
        pango_layout_set_text(layout, utf8.constData(), static_cast<int>(utf8.size()));
        // One layout serves every call, so what it holds is only good until the next laidOut.
        return layout;
    }

    QByteArray bytes;
    cairo_surface_t* surface = nullptr;
    cairo_t* cr = nullptr;
    PangoLayout* layout = nullptr;
    PangoFontDescription* regular = nullptr;
    PangoFontDescription* bold = nullptr;
};

} // namespace

// The module's one exported entry, unmangled so dlsym finds it under pdfBackendEntry; the caller
// owns the returned object.
extern "C" __attribute__((visibility("default"))) TPdfBackend*
vestrimaCreatePdfBackend(double pageWidth, double pageHeight, const QString& title,
                         const QDateTime& created) {
    return new TCairoBackend(pageWidth, pageHeight, title, created);
}
