/*
 * Decides which flash tool to run and how long it may take. flashToolPlaces gathers the candidates
 * from the caller, the per-user settings and the program folders. chooseFlashTool then picks the
 * first usable one in a fixed order, and flashToolTimeLimitMs reads the time limit from the same
 * settings.
 */
#include "firmware/flash_tool.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QSettings>

#include <QStandardPaths>
#include <algorithm>

TFlashTool chooseFlashTool(const TFlashToolPlaces& places) {
    if (!places.given.isEmpty())
        return {places.given, TFlashToolOrigin::Given};
    if (!places.setting.isEmpty())
        return {places.setting, TFlashToolOrigin::Setting};
    if (places.loaderToolExists)
        return {places.loaderTool, TFlashToolOrigin::FlashLoader};
    if (places.wrapperUsable)
        return {places.wrapper, TFlashToolOrigin::Wrapper};
    // With no usable candidate, the loader path is still returned, marked Missing.
    return {places.loaderTool, TFlashToolOrigin::Missing};
}

TFlashToolPlaces flashToolPlaces(const QString& given, const QString& programFolder) {
    TFlashToolPlaces places;
    places.given = given;
    const QSettings settings(QStringLiteral("Tarvik"), QStringLiteral("Vestrima"));
    // The value is trimmed, so a setting made only of blanks counts as empty and does not take
    // precedence.
    places.setting = settings.value(QLatin1String(FlashToolSettingKey)).toString().trimmed();

    const QString programs =
        QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QString();
    QString folder = programFolder.isEmpty() ? programs : programFolder;
    // Installed, FlashLoader/ is in share/vestrima beside bin/.
    if (!QFileInfo::exists(folder + QStringLiteral("/FlashLoader")) &&
        QFileInfo::exists(folder + QStringLiteral("/../share/vestrima/FlashLoader")))
        folder += QStringLiteral("/../share/vestrima");
    places.loaderTool = folder + QStringLiteral("/FlashLoader/STMFlashLoader.exe");
    places.loaderToolExists = QFileInfo(places.loaderTool).isFile();

    // The wrapper goes with the programs themselves (bin/ and libexec/vestrima/ under one
    // prefix; the build tree has the same shape). A test's own program folder has none.
    if (!programs.isEmpty() && programFolder.isEmpty()) {
        // A folder passed by the caller turns the wrapper off entirely, whatever the program
        // folder holds.
        places.wrapper = QFileInfo(programs + QStringLiteral("/../libexec/vestrima/"
                                                             "stm32flash-loader"))
                             .absoluteFilePath();
        // The wrapper is usable only when it is executable and a program of the searched name is
        // found on PATH.
        places.wrapperUsable =
            QFileInfo(places.wrapper).isExecutable() &&
            !QStandardPaths::findExecutable(QStringLiteral("stm32flash")).isEmpty();
    }
    return places;
}

int flashToolTimeLimitMs() {
    const QSettings settings(QStringLiteral("Tarvik"), QStringLiteral("Vestrima"));
    bool ok = false;
    // A missing, non-numeric, zero or negative value takes the default. The cap of 86400 s gives
    // 86,400,000 ms, well below the int limit.
    const int seconds = settings.value(QLatin1String(FlashToolTimeoutSettingKey)).toInt(&ok);
    // Kept below what milliseconds in an int can say.
    const int chosen =
        ok && seconds > 0 ? std::min(seconds, 24 * 3600) : DefaultFlashToolTimeoutSeconds;
    return chosen * 1000;
}
