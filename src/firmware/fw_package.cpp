/*
 * Unpacks a firmware package (a ZIP file) into a private temporary folder and reads what it says
 * about itself. makeFirmwareTempFolder creates the folder, extractFirmwarePackage fills it through
 * extractInto, which checks each member's name, kind and the running unpacked size, and clears the
 * folder again when anything is refused. hasFirmwareMembers and readFirmwareInfo then look at the
 * extracted files, firmwareFitsModel compares the package's device code with a model's
 * identification code, and removeFolder deletes the folder afterwards.
 */
#include "firmware/fw_package.h"

#include "i18n/ini_file.h"
#include "i18n/translator.h"
#include "link/errors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

namespace {

// Milliseconds of the monotonic clock, truncated to 32 bits; it only makes folder names differ, so
// the wrap-around does not matter.
std::uint32_t tickCount() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    const auto ms = static_cast<std::uint64_t>(ts.tv_sec) * 1000u +
                    static_cast<std::uint64_t>(ts.tv_nsec) / 1000000u;
    return static_cast<std::uint32_t>(ms);
}

// Every refusal names the package and the reason, for example "the member \"x\" is a link".
[[noreturn]] void refuse(const QString& packagePath, const QString& why) {
    throw TError(
        QStringLiteral("The firmware package %1 cannot be used: %2").arg(packagePath, why));
}

// A member name as a path inside the folder, or an empty text when it would leave it.
// Backslashes count as separators too: packages made on Windows may use them.
QString safeRelativePath(const QString& memberName) {
    QString name = memberName;
    name.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // A drive prefix such as "C:fw.hex" is caught by the ':' in second place; a name of only
    // slashes gives no parts below and is refused too.
    if (name.isEmpty() || name.startsWith(QLatin1Char('/')) ||
        (name.size() >= 2 && name.at(1) == QLatin1Char(':')))
        return {};
    // Empty parts are dropped, so "a//b/" becomes "a/b", while "fw\\..\\x" turns into "fw/../x"
    // above and is refused here.
    const QStringList parts = name.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (parts.isEmpty())
        return {};
    for (const QString& part : parts) {
        if (part == QLatin1String("..") || part == QLatin1String("."))
            return {};
    }
    return parts.join(QLatin1Char('/'));
}

// In a member made on Unix the upper 16 bits of the external attributes hold the file mode, whose
// type bits tell a symbolic link; members from other systems and unreadable attributes count as no
// link.
bool isLinkMember(zip_t* archive, zip_uint64_t index) {
    zip_uint8_t opsys = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(archive, index, 0, &opsys, &attributes) != 0)
        return false;
    if (opsys != ZIP_OPSYS_UNIX)
        return false;
    return ((attributes >> 16) & S_IFMT) == S_IFLNK;
}

// zip_discard closes the archive without writing anything back to the package file.
struct ZipCloser {
    void operator()(zip_t* z) const { zip_discard(z); }
};
struct ZipFileCloser {
    void operator()(zip_file_t* f) const { zip_fclose(f); }
};

// A link to a folder is removed as a file, so nothing is deleted through it outside the folder.
void clearFolder(const QString& folder) {
    QDir dir(folder);
    for (const QFileInfo& entry :
         dir.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System)) {
        if (entry.isDir() && !entry.isSymLink())
            QDir(entry.absoluteFilePath()).removeRecursively();
        else
            QFile::remove(entry.absoluteFilePath());
    }
}

void extractInto(const QString& packagePath, const QString& folder, std::uint64_t maxTotalBytes) {
    int error = 0;
    std::unique_ptr<zip_t, ZipCloser> archive(
        zip_open(QFile::encodeName(packagePath).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &error));
    if (!archive) {
        zip_error_t ze;
        zip_error_init_with_code(&ze, error);
        const QString why = QString::fromUtf8(zip_error_strerror(&ze));
        zip_error_fini(&ze);
        // The user picked the wrong file: said in the user's language, as the other firmware
        // notices are.
        if (error == ZIP_ER_NOZIP || error == ZIP_ER_INCONS)
            throw TError(TTranslator::instance()
                             .messageOr(QStringLiteral("MSG_FW_NOT_ZIP"),
                                        QStringLiteral("The firmware package %1 cannot be used: "
                                                       "it is not a readable ZIP file (%2)."))
                             .arg(packagePath, why));
        throw TError(
            QStringLiteral("Cannot open the firmware package %1: %2").arg(packagePath, why));
    }

    // A negative count runs the loop zero times, leaving the folder empty.
    const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    std::uint64_t total = 0;
    std::vector<char> buffer(64 * 1024);
    for (zip_int64_t i = 0; i < count; ++i) {
        const auto index = static_cast<zip_uint64_t>(i);
        const char* rawName = zip_get_name(archive.get(), index, 0);
        // A member without a name gives an empty text, which the check below refuses.
        const QString memberName = rawName ? QString::fromUtf8(rawName) : QString();
        const QString relative = safeRelativePath(memberName);
        if (relative.isEmpty())
            refuse(packagePath,
                   QStringLiteral("the member \"%1\" would be written outside its folder")
                       .arg(memberName));
        if (isLinkMember(archive.get(), index))
            refuse(packagePath, QStringLiteral("the member \"%1\" is a link").arg(memberName));

        const QString target = folder + QLatin1Char('/') + relative;
        // The raw name decides whether a member is a folder, since the cleaned path has lost its
        // trailing separator.
        if (memberName.endsWith(QLatin1Char('/')) || memberName.endsWith(QLatin1Char('\\'))) {
            if (!QDir().mkpath(target))
                throw TError(QStringLiteral("Cannot create the folder %1").arg(target));
            continue;
        }
        // Parent folders are made here because a package need not list its folders as members of
        // their own.
        if (!QDir().mkpath(QFileInfo(target).path()))
            throw TError(
                QStringLiteral("Cannot create the folder %1").arg(QFileInfo(target).path()));

        std::unique_ptr<zip_file_t, ZipFileCloser> member(zip_fopen_index(archive.get(), index, 0));
        if (!member)
            refuse(packagePath,
                   QStringLiteral("the member \"%1\" cannot be read (%2)")
                       .arg(memberName, QString::fromUtf8(zip_strerror(archive.get()))));
        // O_NOFOLLOW and O_EXCL: never write through a link or over something already there.
        const int fd = ::open(QFile::encodeName(target).constData(),
                              O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        // With O_EXCL, a second member with the same path fails here and the whole package is
        // refused.
        if (fd < 0)
            refuse(packagePath, QStringLiteral("the member \"%1\" cannot be written (%2)")
                                    .arg(memberName, QString::fromLocal8Bit(strerror(errno))));
        bool ok = true;
        QString why;
        for (;;) {
            const zip_int64_t n = zip_fread(member.get(), buffer.data(), buffer.size());
            if (n < 0) {
                ok = false;
                why = QStringLiteral("the member \"%1\" is damaged (%2)")
                          .arg(memberName, QString::fromUtf8(zip_file_strerror(member.get())));
                break;
            }
            if (n == 0)
                break;
            total += static_cast<std::uint64_t>(n);
            // The count is of unpacked bytes and is checked before the chunk is written, so with
            // the 512 MB default a package stops at the first chunk past 512 MB and its message
            // reads "more than 512 MB".
            if (total > maxTotalBytes) {
                ok = false;
                why = QStringLiteral("it unpacks to more than %1 MB")
                          .arg(maxTotalBytes / (1024 * 1024));
                break;
            }
            const char* p = buffer.data();
            zip_int64_t left = n;
            while (left > 0) {
                // A write interrupted by a signal is repeated; a write of zero bytes counts as a
                // failure so the loop cannot spin.
                const ssize_t w = ::write(fd, p, static_cast<size_t>(left));
                if (w < 0 && errno == EINTR)
                    continue;
                if (w <= 0) {
                    ok = false;
                    why = QStringLiteral("writing %1 failed (%2)")
                              .arg(target, QString::fromLocal8Bit(strerror(errno)));
                    break;
                }
                p += w;
                left -= w;
            }
            if (!ok)
                break;
        }
        // A close error is reported only when nothing failed before, so the first reason is the
        // one given.
        if (::close(fd) != 0 && ok) {
            ok = false;
            why = QStringLiteral("writing %1 failed").arg(target);
        }
        if (!ok)
            refuse(packagePath, why);
    }
}

} // namespace

QString makeFirmwareTempFolder() {
    QString base = QDir::tempPath();
    if (!base.endsWith(QLatin1Char('/')))
        base += QLatin1Char('/');
    std::uint32_t tick = tickCount();
    // Up to 1000 consecutive ticks are tried; any error other than an existing folder stops at
    // once, because a later name would fail the same way.
    for (int attempt = 0; attempt < 1000; ++attempt, ++tick) {
        const QString path = base + QStringLiteral("tarvik") + QString::number(tick);
        // Mode 0700 and mkdir's refusal of an existing path keep the folder to this user and this
        // run.
        if (::mkdir(QFile::encodeName(path).constData(), 0700) == 0)
            return path;
        if (errno != EEXIST)
            break;
    }
    throw TError(QStringLiteral("Cannot create a temporary folder in %1").arg(base));
}

void extractFirmwarePackage(const QString& packagePath, const QString& folder,
                            std::uint64_t maxTotalBytes) {
    // Only the folder's contents are cleared, not the folder itself; the caller still owns it and
    // removes it.
    try {
        extractInto(packagePath, folder, maxTotalBytes);
    } catch (...) {
        // Nothing of a refused package is left behind for a later step to pick up.
        clearFolder(folder);
        throw;
    }
}

bool hasFirmwareMembers(const QString& folder) {
    return QFileInfo::exists(folder + QStringLiteral("/update.cfg")) ||
           QFileInfo::exists(folder + QStringLiteral("/fw.hex"));
}

// The -1 default of a missing or unreadable device never fits, and neither does a model kind
// without a row.
bool firmwareFitsModel(int device, TModelKind modelKind) {
    const TModelRow* row = modelByKind(modelKind);
    return row && device >= 0 && static_cast<std::uint32_t>(device) == row->identCode;
}

void removeFolder(const QString& folder) {
    // An empty path is skipped so that an unset folder never becomes the current folder for QDir.
    if (!folder.isEmpty())
        QDir(folder).removeRecursively();
}

TFwPackageInfo readFirmwareInfo(const QString& folder) {
    TIniFile ini;
    ini.load(folder + QStringLiteral("/update.cfg"));
    TFwPackageInfo info;
    info.version = ini.readString(QStringLiteral("FW"), QStringLiteral("Version"));
    // Device is read twice: as a number for the model check, and as its trimmed text for showing
    // what the package says.
    info.device = ini.readInt(QStringLiteral("FW"), QStringLiteral("Device"), -1);
    info.deviceText = ini.readString(QStringLiteral("FW"), QStringLiteral("Device")).trimmed();
    info.command = ini.readString(QStringLiteral("Update"), QStringLiteral("COMMAND"));
    return info;
}
