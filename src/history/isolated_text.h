#pragma once

#include <QString>

// A value a person gave (a technician's name, a reference, remarks, a file name) as a document
// draws it among its own words: set apart as one first-strong isolate (U+2068 ... U+2069), so its
// direction neither takes from nor spills onto the text around it. Embedding, override and
// isolate controls inside the value that are not closed within it are dropped, so a stray
// right-to-left override cannot reverse what follows the value. Empty text stays empty.
QString isolatedText(const QString& text);

// The value again without the isolate isolatedText put around it, for messages that name it.
QString withoutIsolation(const QString& text);
