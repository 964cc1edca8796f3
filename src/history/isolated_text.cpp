/*
 * Sets a user-supplied value apart for bidirectional display. isolatedText scans the UTF-16 units
 * once and keeps a stack with the positions of embedding and isolate openers. It pairs each closer
 * with an opener the rules allow and marks every control left unpaired. It then copies the
 * unmarked units between an FSI and a PDI. withoutIsolation takes off just that frame.
 */
#include "history/isolated_text.h"

#include <vector>

namespace {

constexpr char16_t LRE = 0x202A, RLE = 0x202B, PDF = 0x202C, LRO = 0x202D, RLO = 0x202E;
constexpr char16_t LRI = 0x2066, RLI = 0x2067, FSI = 0x2068, PDI = 0x2069;

bool opensEmbedding(char16_t c) {
    return c == LRE || c == RLE || c == LRO || c == RLO;
}

bool opensIsolate(char16_t c) {
    return c == LRI || c == RLI || c == FSI;
}

} // namespace

QString isolatedText(const QString& text) {
    if (text.isEmpty())
        return text;
    std::vector<bool> dropped(static_cast<std::size_t>(text.size()), false);
    std::vector<qsizetype> open; // positions of the controls not closed yet
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (opensEmbedding(c) || opensIsolate(c)) {
            open.push_back(i);
        } else if (c == PDF) {
            // Closes the innermost embedding, never one outside an isolate still open.
            if (!open.empty() && opensEmbedding(text[open.back()].unicode()))
                open.pop_back();
            else
                dropped[static_cast<std::size_t>(i)] = true;
        } else if (c == PDI) {
            // Closes the innermost isolate and, with it, the embeddings opened inside it.
            qsizetype k = static_cast<qsizetype>(open.size()) - 1;
            // Walks down past embeddings to the innermost isolate. For RLI, LRE, PDI the search
            // stops at the RLI, and the LRE above it is dropped as never closed.
            while (k >= 0 && !opensIsolate(text[open[static_cast<std::size_t>(k)]].unicode()))
                --k;
            if (k < 0) {
                dropped[static_cast<std::size_t>(i)] = true;
            } else {
                for (auto j = static_cast<std::size_t>(k) + 1; j < open.size(); ++j)
                    dropped[static_cast<std::size_t>(open[j])] = true;
                open.resize(static_cast<std::size_t>(k));
            }
        }
    }
    // Openers that were never closed, such as a lone RLO, are dropped too.
    for (const qsizetype i : open)
        dropped[static_cast<std::size_t>(i)] = true;
    QString out;
    out.reserve(text.size() + 2);
    out += QChar(FSI);
    for (qsizetype i = 0; i < text.size(); ++i)
        if (!dropped[static_cast<std::size_t>(i)])
            out += text[i];
    out += QChar(PDI);
    return out;
}

QString withoutIsolation(const QString& text) {
    // Only a full FSI...PDI frame is removed; any other text comes back as it is.
    if (text.size() >= 2 && text.front().unicode() == FSI && text.back().unicode() == PDI)
        return text.mid(1, text.size() - 2);
    return text;
}
