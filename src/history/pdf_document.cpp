#include "history/pdf_document.h"
#include "history/isolated_text.h"

#include "link/errors.h"

#include <cairo-pdf.h>
#include <cairo.h>
#include <pango/pangocairo.h>

namespace {

// The main face: DejaVu Sans covers Latin, Greek and Cyrillic; fontconfig falls back to other
// installed fonts (a CJK font for Chinese) for what it lacks.
constexpr const char* family = "DejaVu Sans";

cairo_status_t appendTo(void* closure, const unsigned char* data, unsigned int length) {
    static_cast<QByteArray*>(closure)->append(reinterpret_cast<const char*>(data),
                                              static_cast<qsizetype>(length));
    return CAIRO_STATUS_SUCCESS;
}

// Text as one line: control characters (a pasted line break, a tab) become spaces.
QByteArray oneLine(const QString& text) {
    QString line = text;
    for (QChar& c : line)
        if (c.category() == QChar::Other_Control || c == QChar::LineSeparator ||
            c == QChar::ParagraphSeparator)
            c = QLatin1Char(' ');
    return line.toUtf8();
}

} // namespace

struct TPdfDocument::TCairo {
    cairo_surface_t* surface = nullptr;
    cairo_t* cr = nullptr;
    PangoLayout* layout = nullptr;
    PangoFontDescription* regular = nullptr;
    PangoFontDescription* bold = nullptr;

    ~TCairo() {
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

    // The layout holding the text in the font and size, as one line cut to width (0: uncut).
    PangoLayout* laidOut(const QString& text, TPdfFont font, double size, double width) {
        PangoFontDescription* description = font == TPdfFont::Bold ? bold : regular;
        pango_font_description_set_absolute_size(description, size * PANGO_SCALE);
        pango_layout_set_font_description(layout, description);
        pango_layout_set_width(layout, width > 0 ? static_cast<int>(width * PANGO_SCALE) : -1);
        pango_layout_set_ellipsize(layout, width > 0 ? PANGO_ELLIPSIZE_END : PANGO_ELLIPSIZE_NONE);
        const QByteArray utf8 = oneLine(text);
        pango_layout_set_text(layout, utf8.constData(), static_cast<int>(utf8.size()));
        return layout;
    }
};

TPdfDocument::TPdfDocument(const QString& title, const QDateTime& created)
    : cairo(std::make_unique<TCairo>()) {
    cairo->surface = cairo_pdf_surface_create_for_stream(appendTo, &bytes, pageWidth, pageHeight);
    const QDateTime date = created.isValid() ? created : QDateTime::currentDateTimeUtc();
    cairo_pdf_surface_set_metadata(cairo->surface, CAIRO_PDF_METADATA_TITLE,
                                   title.toUtf8().constData());
    cairo_pdf_surface_set_metadata(cairo->surface, CAIRO_PDF_METADATA_CREATOR, "Vestrima");
    const QByteArray stamp =
        date.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ssZ")).toLatin1();
    cairo_pdf_surface_set_metadata(cairo->surface, CAIRO_PDF_METADATA_CREATE_DATE,
                                   stamp.constData());
    cairo->cr = cairo_create(cairo->surface);
    cairo->layout = pango_cairo_create_layout(cairo->cr);
    // Glyph positions as the font designs them, not snapped to a screen's pixels: the same
    // text has the same width at every size and on every computer.
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    pango_cairo_context_set_font_options(pango_layout_get_context(cairo->layout), options);
    cairo_font_options_destroy(options);
    pango_layout_context_changed(cairo->layout);
    pango_layout_set_single_paragraph_mode(cairo->layout, TRUE);
    cairo->regular = pango_font_description_from_string(family);
    cairo->bold = pango_font_description_from_string(family);
    pango_font_description_set_weight(cairo->bold, PANGO_WEIGHT_BOLD);
    cairo_set_source_rgb(cairo->cr, 0, 0, 0);
}

TPdfDocument::~TPdfDocument() = default;

void TPdfDocument::newPage() {
    cairo_show_page(cairo->cr);
}

void TPdfDocument::text(double x, double y, const QString& text, TPdfFont font, double size,
                        double width) {
    PangoLayout* layout = cairo->laidOut(text, font, size, width);
    if (pango_layout_get_unknown_glyphs_count(layout) > 0 &&
        !unshown.contains(withoutIsolation(text)))
        unshown << withoutIsolation(text);
    const double baseline = pango_layout_get_baseline(layout) / double(PANGO_SCALE);
    cairo_move_to(cairo->cr, x, y - baseline);
    pango_cairo_show_layout(cairo->cr, layout);
}

void TPdfDocument::line(double x1, double y1, double x2, double y2, double width) {
    cairo_set_line_width(cairo->cr, width);
    cairo_move_to(cairo->cr, x1, y1);
    cairo_line_to(cairo->cr, x2, y2);
    cairo_stroke(cairo->cr);
}

double TPdfDocument::textWidth(const QString& text, TPdfFont font, double size) const {
    PangoLayout* layout = cairo->laidOut(text, font, size, 0);
    int width = 0;
    pango_layout_get_size(layout, &width, nullptr);
    return width / double(PANGO_SCALE);
}

QByteArray TPdfDocument::finish() {
    cairo_surface_finish(cairo->surface);
    const cairo_status_t status = cairo_surface_status(cairo->surface);
    if (status != CAIRO_STATUS_SUCCESS)
        throw TError(QStringLiteral("cannot make the PDF document: %1")
                         .arg(QString::fromUtf8(cairo_status_to_string(status))));
    return bytes;
}
