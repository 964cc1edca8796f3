#pragma once

#include <QString>

// Where the outside flash tool is found, first match wins:
//  1. a path given for this run (vestrima-cli flash --flash-tool PATH);
//  2. the user setting "FlashTool";
//  3. a tool put as STMFlashLoader.exe into the folder FlashLoader beside the program (or into
//     share/vestrima/FlashLoader of an installed one);
//  4. the stm32flash wrapper installed with the program (libexec/vestrima/stm32flash-loader),
//     when stm32flash is on the PATH;
//  5. otherwise the FlashLoader path of 3, so that the failure names where a tool belongs.
// The tool runs in its own folder.
struct TFlashToolPlaces {
    QString given;      // 1; empty: none
    QString setting;    // 2; empty: none
    QString loaderTool; // 3: FlashLoader/STMFlashLoader.exe of the program
    bool loaderToolExists = false;
    QString wrapper;            // 4
    bool wrapperUsable = false; // it exists and stm32flash is on the PATH
};

enum class TFlashToolOrigin { Given, Setting, FlashLoader, Wrapper, Missing };

struct TFlashTool {
    QString path;
    TFlashToolOrigin origin = TFlashToolOrigin::Missing;
};

TFlashTool chooseFlashTool(const TFlashToolPlaces& places);

// The user setting's key, in the settings of the window and of vestrima-cli.
inline constexpr const char* FlashToolSettingKey = "FlashTool";

// How long a flash tool may run before it counts as hung and is ended: the user setting
// "FlashToolTimeout" in seconds, 600 when it is not set or not a positive number. Writing a
// firmware over a serial loader takes a minute or two; ten minutes leaves room for a slow one.
inline constexpr const char* FlashToolTimeoutSettingKey = "FlashToolTimeout";
inline constexpr int DefaultFlashToolTimeoutSeconds = 600;
int flashToolTimeLimitMs();

// The places of this machine: the setting as stored, the program's FlashLoader folder (given, or
// the folder of the running program) and the installed wrapper beside the program.
TFlashToolPlaces flashToolPlaces(const QString& given, const QString& programFolder);
