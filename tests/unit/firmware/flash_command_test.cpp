#include "firmware/flash_command.h"
#include "firmware/flash_tool.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

struct SplitCase {
    const char* line;
    QStringList args;
};

TEST(FlashCommandLine, SplitsByWindowsRules) {
    const SplitCase cases[] = {
        {"a b  c", {"a", "b", "c"}},
        {"\"C:\\Program Files\\x.exe\" -p 3", {"C:\\Program Files\\x.exe", "-p", "3"}},
        {"a\\\\b c\\d", {"a\\\\b", "c\\d"}},  // backslashes without a quote stay
        {"\"a\\\\\" b", {"a\\", "b"}},        // 2n backslashes + quote: n, group ends
        {"\"a\\\"b\" c", {"a\"b", "c"}},      // 2n+1: n and a literal quote
        {"\"a \"\"b\"\" c\"", {"a \"b\" c"}}, // "" inside a group is a quote
        {"x\"y z\"w", {"xy zw"}},             // quotes group inside an argument
        {"\"\"", {""}},                       // an empty quoted argument is kept
        {"  \t ", {}},
    };
    for (const SplitCase& c : cases)
        EXPECT_EQ(splitWindowsCommandLine(QString::fromLatin1(c.line)), c.args) << c.line;
}

struct TemplateCase {
    const char* templ;
    std::optional<QStringList> args; // after the first item, which is the tool
};

TEST(FlashCommandLine, FillsExactlyThreeTextPlaceholders) {
    const QString tool = QStringLiteral("/opt/My Tools/FlashLoader/STMFlashLoader.exe");
    const QString image = QStringLiteral("/tmp/tarvik42/fw.hex");
    const TemplateCase cases[] = {
        {"%s %s %s", QStringList{"12", image}},
        {"\"%s\" -c --pn %s -i STM32 -e --all -d --fn \"%s\"",
         QStringList{"-c", "--pn", "12", "-i", "STM32", "-e", "--all", "-d", "--fn", image}},
        {"%s -r 100%% --port=COM%s %s", QStringList{"-r", "100%", "--port=COM12", image}},
        {"", std::nullopt}, // names no tool
        {"   ", std::nullopt},
        {"\"%s\" --pn %s --fn \"%s", std::nullopt}, // an unclosed quote
        {"%s %d %s", std::nullopt},                 // a number placeholder is refused
        {"%s %s", std::nullopt},                    // too few
        {"%s %s %s %s", std::nullopt},              // too many
        {"%s %s %s 50%", std::nullopt},             // a lone percent at the end
        {"%s %s %x%s", std::nullopt},
    };
    for (const TemplateCase& c : cases) {
        const auto got = flashArguments(QString::fromLatin1(c.templ), tool, "12", image);
        EXPECT_EQ(got, c.args) << c.templ;
        EXPECT_EQ(isValidFlashTemplate(QString::fromLatin1(c.templ)), c.args.has_value())
            << c.templ;
    }
}

TEST(FlashCommandLine, ValuesNeverSplitArguments) {
    // A tool path with blanks stays one argument wherever the template puts it.
    const auto got =
        flashArguments("tool --self %s --port %s --image %s", "/a b/t.exe", "3", "/tmp/x y/fw.hex");
    ASSERT_TRUE(got);
    EXPECT_EQ(*got,
              (QStringList{"--self", "/a b/t.exe", "--port", "3", "--image", "/tmp/x y/fw.hex"}));
}

TEST(FlashCommandLine, PortNumberIsTheWholeNumberOfTheComName) {
    // Cut to two characters, COM123 would flash the instrument on COM12.
    const struct {
        const char* port;
        const char* number; // empty: the tool cannot be given this port
    } cases[] = {
        {"COM3", "3"},        {"COM12", "12"}, {"COM123", "123"}, {"com7", "7"},
        {"/dev/ttyUSB0", ""}, {"COM", ""},     {"COM1x", ""},     {"COM0", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(flashPortNumber(c.port), QString::fromLatin1(c.number)) << c.port;
}

TEST(FlashCommandLine, RunsTheToolDirectlyInItsFolder) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString folder = dir.path() + "/FlashLoader";
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString tool = folder + "/STMFlashLoader.exe";
    const QString out = dir.path() + "/args.txt";
    QFile f(tool);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(
        QStringLiteral("#!/bin/sh\npwd > '%1'\nfor a in \"$@\"; do echo \"[$a]\" >> '%1'; done\n")
            .arg(out)
            .toUtf8());
    f.close();
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    // Shell characters in an argument are plain text to the tool: nothing runs them.
    ASSERT_TRUE(runAndWait(tool, {"-p", "3", "$(touch pwned); x y"}, folder));
    QFile result(out);
    ASSERT_TRUE(result.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(result.readAll()),
              QDir(folder).canonicalPath() + "\n[-p]\n[3]\n[$(touch pwned); x y]\n");
    EXPECT_FALSE(QFile::exists(folder + "/pwned"));

    EXPECT_FALSE(runAndWait(dir.path() + "/missing.exe", {}, folder));
    EXPECT_FALSE(runAndWait(tool, {}, dir.path() + "/no-such-folder"));
}

// A tool that hangs is ended after its time; one that ended with status 0 when the wait was
// given up did its work; the values of the program reach the tool in its environment.
TEST(FlashCommandLine, EndsAHungToolAndKeepsAGoodEnd) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const auto script = [&](const char* name, const QByteArray& body) {
        const QString path = dir.path() + "/" + name;
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("#!/bin/sh\n" + body);
        f.close();
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return path;
    };
    const QString hung = script("hung", "exec sleep 30\n");
    const QString ready = dir.path() + "/ready";
    const QString polite = script(
        "polite", QStringLiteral("trap 'exit 0' TERM\ntouch '%1'\nwhile :; do sleep 0.05; done\n")
                      .arg(ready)
                      .toUtf8());
    const QString env = script(
        "env",
        QStringLiteral("echo \"$VESTRIMA_FLASH_DEVICE\" > '%1/env'\n").arg(dir.path()).toUtf8());
    TToolStart limited;
    limited.timeLimitMs = 100;
    EXPECT_EQ(runTool(hung, {}, dir.path(), {}, limited).outcome, TToolRun::Outcome::TimedOut);
    // Asked to stop once it runs, it finishes with status 0.
    const TToolRun good =
        runTool(polite, {}, dir.path(), [&ready] { return !QFile::exists(ready); });
    EXPECT_EQ(good.outcome, TToolRun::Outcome::Exited);
    EXPECT_TRUE(good.succeeded());

    TToolStart given;
    given.environment = {{"VESTRIMA_FLASH_DEVICE", "/dev/ttyUSB7"}};
    EXPECT_TRUE(runTool(env, {}, dir.path(), {}, given).succeeded());
    QFile written(dir.path() + "/env");
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), "/dev/ttyUSB7\n");
}

} // namespace

namespace {

TEST(FlashTool, FirstOfGivenSettingProgramsOwnAndWrapper) {
    const struct {
        const char* name;
        TFlashToolPlaces places;
        const char* path;
        TFlashToolOrigin origin;
    } cases[] = {
        {"given", {"/g", "/s", "/fl", true, "/w", true}, "/g", TFlashToolOrigin::Given},
        {"setting", {"", "/s", "/fl", true, "/w", true}, "/s", TFlashToolOrigin::Setting},
        {"FlashLoader before the wrapper",
         {"", "", "/fl", true, "/w", true},
         "/fl",
         TFlashToolOrigin::FlashLoader},
        {"wrapper", {"", "", "/fl", false, "/w", true}, "/w", TFlashToolOrigin::Wrapper},
        // Without stm32flash the failure names where a tool belongs.
        {"none", {"", "", "/fl", false, "/w", false}, "/fl", TFlashToolOrigin::Missing},
    };
    for (const auto& c : cases) {
        const TFlashTool tool = chooseFlashTool(c.places);
        EXPECT_EQ(tool.path, QString::fromLatin1(c.path)) << c.name;
        EXPECT_EQ(tool.origin, c.origin) << c.name;
    }
}

} // namespace
