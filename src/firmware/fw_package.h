#pragma once

#include "model/model_table.h"

#include <QString>
#include <cstdint>

// The firmware package: a ZIP file (".fw") holding "update.cfg" and the image "fw.hex".

// A new private folder for one package: the system temp folder + "tarvik" + a 32-bit
// millisecond tick. Created exclusively with mode 0700; on a clash the next tick is tried.
// Raises TError when no folder can be created.
QString makeFirmwareTempFolder();

// Extracts every member of the package into folder (which must exist). Members that would
// leave the folder (absolute names, "..", links) and packages that unpack to more than
// maxTotalBytes are refused. Raises TError with a clear text for a file that is not a ZIP,
// a corrupt member or a refused package; on failure the folder's contents are removed.
constexpr std::uint64_t kMaxUnpackedBytes = 512ull * 1024 * 1024;
void extractFirmwarePackage(const QString& packagePath, const QString& folder,
                            std::uint64_t maxTotalBytes = kMaxUnpackedBytes);

// Contents of "update.cfg", with defaults for what is missing.
struct TFwPackageInfo {
    QString version;
    int device = -1;    // -1 when missing or not a number an int holds
    QString deviceText; // "Device" as written, empty when missing
    QString command;
};

// True when "update.cfg" or "fw.hex" is in the extracted folder.
bool hasFirmwareMembers(const QString& folder);
// Reads folder/update.cfg; a missing file gives the defaults.
TFwPackageInfo readFirmwareInfo(const QString& folder);

// Whether a package for identification code `device` (the "Device" of update.cfg) fits an
// instrument of the model kind: packages name their model as the instrument identifies itself.
bool firmwareFitsModel(int device, TModelKind modelKind);

// Removes a folder with everything in it; errors are ignored.
void removeFolder(const QString& folder);
