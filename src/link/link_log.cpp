#include "link/link_log.h"

#include "link/tarvik_client.h"

#include <mutex>

// Warnings and above by default; the exchange trace is at debug level.
Q_LOGGING_CATEGORY(linkLog, "vestrima.link", QtWarningMsg)

namespace {
std::mutex noticeMutex;
TLinkNoticeHandler& noticeHandler() {
    static TLinkNoticeHandler handler;
    return handler;
}
} // namespace

void setLinkNoticeHandler(TLinkNoticeHandler handler) {
    std::lock_guard lock(noticeMutex);
    noticeHandler() = std::move(handler);
}

void linkNotice(const QString& text, const QString& caption) {
    // Called outside the lock: a handler may show a modal box for as long as it likes.
    TLinkNoticeHandler handler;
    {
        std::lock_guard lock(noticeMutex);
        handler = noticeHandler();
    }
    if (handler)
        handler(text, caption);
    else
        qCWarning(linkLog).noquote() << caption + QStringLiteral(": ") + text;
}
