/*
 * Forwards each TPdfDocument call to a drawing backend made by a module that dlopen loads on the
 * first document. pdfModule resolves the factory once into a function-local static. A missing file
 * or entry is therefore found once, and every later constructor reports it as a TError. The
 * constructor must succeed before any other call, since every method uses backend. text also
 * records each text the backend could not fully show, once each and with the isolating frame taken
 * off.
 */
#include "history/pdf_document.h"
#include "history/isolated_text.h"

#include "history/pdf_backend.h"
#include "link/errors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <dlfcn.h>

namespace {

struct TModule {
    TPdfBackendFactory create = nullptr;
    QString error;
};

// The drawing module beside the program (the build's folder), or in lib/vestrima of the prefix
// the program is installed in; looked for once, on the first document. Only these two places:
// nothing outside the installation decides what code is loaded.
const TModule& pdfModule() {
    static const TModule module = [] {
        TModule m;
        // Resolving /proc/self/exe to its canonical path gives the program's real folder even when
        // it was started through a symbolic link.
        const QDir programFolder =
            QFileInfo(QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath()).dir();
        QStringList tried;
        for (const QString& candidate : {programFolder.filePath(QLatin1String(pdfModuleName)),
                                         programFolder.filePath(QStringLiteral("../lib/vestrima/") +
                                                                QLatin1String(pdfModuleName))}) {
            const QString path = QFileInfo(candidate).absoluteFilePath();
            if (!QFileInfo::exists(path)) {
                tried << path;
                continue;
            }
            // RTLD_NOW resolves every symbol at load, so an incomplete module fails here with
            // dlerror's text. The handle is never closed, so the factory stays valid.
            void* handle = ::dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
            if (!handle) {
                m.error = QString::fromLocal8Bit(::dlerror());
                // A file that exists but fails to load ends the search; the second place is not
                // tried.
                return m;
            }
            m.create = reinterpret_cast<TPdfBackendFactory>(::dlsym(handle, pdfBackendEntry));
            if (!m.create)
                m.error = QStringLiteral("%1 has no %2").arg(path, QLatin1String(pdfBackendEntry));
            return m;
        }
        m.error = QStringLiteral("%1 is not installed (looked for %2)")
                      .arg(QLatin1String(pdfModuleName), tried.join(QStringLiteral(", ")));
        return m;
    }();
    return module;
}

} // namespace

TPdfDocument::TPdfDocument(const QString& title, const QDateTime& created) {
    const TModule& module = pdfModule();
    if (!module.create)
        throw TError(QStringLiteral("cannot make the PDF document: %1").arg(module.error));
    backend.reset(module.create(pageWidth, pageHeight, title, created));
}

TPdfDocument::~TPdfDocument() = default;

void TPdfDocument::newPage() {
    backend->newPage();
}

void TPdfDocument::text(double x, double y, const QString& text, TPdfFont font, double size,
                        double width) {
    if (!backend->text(x, y, text, font == TPdfFont::Bold, size, width) &&
        !unshown.contains(withoutIsolation(text)))
        unshown << withoutIsolation(text);
}

void TPdfDocument::line(double x1, double y1, double x2, double y2, double width) {
    backend->line(x1, y1, x2, y2, width);
}

double TPdfDocument::textWidth(const QString& text, TPdfFont font, double size) const {
    return backend->textWidth(text, font == TPdfFont::Bold, size);
}

QByteArray TPdfDocument::finish() {
    QString error;
    QByteArray bytes = backend->finish(error);
    if (!error.isEmpty())
        throw TError(QStringLiteral("cannot make the PDF document: %1").arg(error));
    return bytes;
}
