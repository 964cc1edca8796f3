// Firmware package extraction: the input is the package file. Whatever it holds, nothing is
// created outside the package's temporary folder, nothing in it is a link, and after a refusal
// the folder is empty and, once removed as the update does, gone.
//
// The temporary folder is made the way the update makes it, under a private TMPDIR two levels
// below a sandbox folder, so a member that climbs out lands where the check sees it.

#include "firmware/fw_package.h"
#include "link/errors.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

namespace fs = std::filesystem;

namespace {

// Small enough that a bomb is refused quickly, large enough for a real image.
constexpr std::uint64_t MaxUnpacked = 4 * 1024 * 1024;

struct TSandbox {
    fs::path base;    // the sandbox
    fs::path temp;    // base/t1/t2, the TMPDIR of the run
    fs::path package; // base/package.fw
};

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "property failed: %s\n", what.c_str());
    std::abort();
}

// Made once and never destroyed, so the clean-up at exit still finds it.
const TSandbox& sandbox() {
    static const TSandbox* const box = [] {
        QByteArray templ = QDir::tempPath().toLocal8Bit() + "/vestrima-fuzz-fw-XXXXXX";
        if (mkdtemp(templ.data()) == nullptr)
            fail("cannot create the sandbox folder");
        auto* b = new TSandbox;
        b->base = templ.constData();
        b->temp = b->base / "t1" / "t2";
        b->package = b->base / "package.fw";
        fs::create_directories(b->temp);
        setenv("TMPDIR", b->temp.c_str(), 1);
        std::atexit([] {
            std::error_code ec;
            fs::remove_all(sandbox().base, ec);
        });
        return b;
    }();
    return *box;
}

// Everything below the sandbox must be one of its own entries or inside allowedFolder (when
// given); nothing anywhere may be a link.
void checkSandbox(const fs::path& allowedFolder) {
    const TSandbox& box = sandbox();
    const std::set<fs::path> own{box.package, box.base / "t1", box.temp};
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(box.base, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        const fs::path& p = it->path();
        if (fs::is_symlink(it->symlink_status()))
            fail("a link was created: " + p.string());
        if (own.count(p) || p == allowedFolder)
            continue;
        if (!allowedFolder.empty()) {
            const auto rel = p.lexically_relative(allowedFolder);
            if (!rel.empty() && *rel.begin() != "..")
                continue;
        }
        fail("something was created outside the temporary folder: " + p.string());
    }
    if (ec)
        fail("the sandbox cannot be listed: " + ec.message());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const TSandbox& box = sandbox();
    {
        QFile file(QString::fromStdString(box.package.string()));
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            fail("cannot write the package");
        file.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size));
    }

    const QString folder = makeFirmwareTempFolder();
    const fs::path folderPath = folder.toStdString();
    if (folderPath.parent_path() != box.temp)
        fail("the temporary folder is not in TMPDIR: " + folderPath.string());

    bool refused = false;
    try {
        extractFirmwarePackage(QString::fromStdString(box.package.string()), folder, MaxUnpacked);
    } catch (const TError& e) {
        refused = true;
        if (e.message().isEmpty())
            fail("a refusal without a text");
    }
    if (refused) {
        if (!fs::is_directory(folderPath) || !fs::is_empty(folderPath))
            fail("a refused package left members in its folder");
        checkSandbox(folderPath);
    } else {
        checkSandbox(folderPath);
        // What the update reads next from an extracted package.
        (void)hasFirmwareMembers(folder);
        (void)readFirmwareInfo(folder);
    }
    removeFolder(folder);
    if (fs::exists(fs::symlink_status(folderPath)))
        fail("the temporary folder is still there after its removal");
    checkSandbox({});
    return 0;
}
