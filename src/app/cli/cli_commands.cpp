/*
 * Holds the tables that describe every command, global option and exit status, and turns them into
 * what a user sees of the command line: the program help, one command's help, a troff manual page,
 * and completion scripts for bash, zsh and fish. Each table is a function-local static, built on
 * first call and returned by reference, so pointers from findCommandSpec stay valid for the life
 * of the process. The certificate parser reads its spec from the same table, so a change here
 * reaches parsing, help, manual and completions together. closestWord offers the nearest known
 * name for a mistyped word.
 */
#include "app/cli/cli_commands.h"

#include <QRegularExpression>

#include <algorithm>

namespace {

// A required port word with no choices. Its Port kind makes every completion script offer the COM
// names.
TWordSpec port() {
    return {QStringLiteral("PORT"), TWordKind::Port, {}};
}
// A word named for the synopsis. Text words, the default, get no completion in any of the scripts
// below.
TWordSpec word(const char* name, TWordKind kind = TWordKind::Text) {
    return {QString::fromLatin1(name), kind, {}};
}
// Aggregate fields in order: long name, short name (none), value (none, which makes it a flag),
// help, required (no) and value rule (none).
TOptionSpec flag(const char* name, const char* help) {
    return {QString::fromLatin1(name), {}, std::nullopt, QString::fromLatin1(help), false, {}};
}
// Like flag but with a value word. In bash the word after the option is then skipped when
// positions are counted, and fish requires an argument.
TOptionSpec valued(const char* name, TWordSpec value, const char* help) {
    return {QString::fromLatin1(name), {}, std::move(value), QString::fromLatin1(help), false, {}};
}
// Each command passes its own help here, because what one JSON object stands for differs from
// command to command.
TOptionSpec json(const char* help) {
    return flag("--json", help);
}

// An option with a value the parser checks.
TOptionSpec checked(const char* name, TWordSpec value, TValueRule rule, const char* help) {
    // Built from valued so that the name, value and help follow the same field order, with only
    // the rule added.
    TOptionSpec o = valued(name, std::move(value), help);
    o.rule = rule;
    return o;
}
// Required options appear without brackets in the synopsis and on the manual page.
TOptionSpec required(TOptionSpec o) {
    o.required = true;
    return o;
}
// TValueRule is {kind, low, high}; text and date carry no bounds.
constexpr TValueRule text{TValueRule::Text};
constexpr TValueRule date{TValueRule::Date};
constexpr TValueRule whole(double low, double high) {
    return {TValueRule::Whole, low, high};
}

// Appends the shared detail options after a command's own, so calibrate and certificate accept and
// document the same details in the same order.
std::vector<TOptionSpec> withDetails(std::vector<TOptionSpec> options) {
    const std::vector<TOptionSpec>& details = calibrationDetailOptions();
    // Copies the shared vector's entries; the static list itself is left unchanged.
    options.insert(options.end(), details.begin(), details.end());
    return options;
}

// Each status once, for the program's list and for the commands that end with it; a command that
// ends with one for reasons of its own gives its own line instead.
const TStatusSpec ok{0, QStringLiteral("success")};
// Each status is {number, meaning}; a meaning is a sentence fragment that follows the number in
// the help and manual lists.
const TStatusSpec differences{
    1, QStringLiteral("differences found (diff), a history record that does not match the record "
                      "chain (history --verify)")};
const TStatusSpec usageStatus{2, QStringLiteral("usage error")};
const TStatusSpec communication{
    3, QStringLiteral("communication failure: port not opened, no answer, refusal, any register "
                      "failed")};
// This one meaning covers every cause of status 4 across commands, for the program-wide list.
const TStatusSpec fileStatus{
    4,
    QStringLiteral("file error: unreadable, not a configuration file, written for another model, "
                   "holding values the instrument cannot take (upload without --force), or cannot "
                   "be written (a full disk included: the earlier file then stays as it was), the "
                   "instrument history cannot be opened or read, or the results could not be "
                   "written to standard output (a full disk, a closed pipe)")};
// The meaning begins with "plus" because it is printed right after the number 128.
const TStatusSpec signalled{
    128, QStringLiteral("plus the signal's number: calibrate ended by a signal")};

} // namespace

// Built once on first call. The order here is the order of these options in the help, manual and
// completions of both commands that include them.
const std::vector<TOptionSpec>& calibrationDetailOptions() {
    static const std::vector<TOptionSpec> details{
        checked("--reference", word("ID"), text, "the reference standard used"),
        checked("--reference-certificate", word("TEXT"), text,
                "the reference standard's certificate"),
        checked("--reference-due", word("DATE"), date,
                "the reference standard's due date (YYYY-MM-DD)"),
        checked("--temperature", word("CELSIUS"), {TValueRule::Decimal, -100, 200},
                "the ambient temperature"),
        checked("--humidity", word("PERCENT"), {TValueRule::Decimal, 0, 100},
                "the ambient relative humidity"),
        checked("--reference-uncertainty", word("VALUE"), {TValueRule::Decimal, 0, 1000},
                "the reference standard's expanded uncertainty (k = 2) in the signal's unit "
                "(mA or V)"),
        checked("--tolerance", word("TOLERANCE"), {TValueRule::Tolerance, 0, 0},
                "the tolerance a point passes within: counts of the calibration word (5), or "
                "a value in mA, V or percent of span (0.05mA, 0.01V, 0.1%)"),
        checked("--decision-rule", word("RULE"), {TValueRule::DecisionRule, 0, 0},
                "simple, or guarded (guard band of the expanded uncertainty U)"),
        checked("--remarks", word("TEXT"), text, "remarks for the certificate"),
        checked("--next-calibration", word("DATE"), date, "the next calibration date (YYYY-MM-DD)"),
        checked("--customer", word("TEXT"), text, "who the instrument was calibrated for"),
        checked("--procedure", word("TEXT"), text,
                "the reference of the calibration procedure followed"),
    };
    return details;
}

// The program-wide list used by the help text and the manual; each command also lists its own
// statuses in its spec.
const std::vector<TStatusSpec>& cliExitStatuses() {
    static const std::vector<TStatusSpec> statuses{
        ok, differences, usageStatus, communication, fileStatus, signalled};
    return statuses;
}

// --quiet, --verbose and --help are written out as full aggregates because flag gives no short
// name; "-q", "-v" and "-h" fill the second field.
const std::vector<TOptionSpec>& cliGlobalOptions() {
    // --timeout takes a value, so the help shows it as "--timeout MS".
    static const std::vector<TOptionSpec> options{
        flag("--trace", "print every exchange (request and reply bytes) on stderr"),
        {QStringLiteral("--quiet"),
         QStringLiteral("-q"),
         std::nullopt,
         QStringLiteral("no progress and no warnings on stderr; errors are still printed"),
         false,
         {}},
        {QStringLiteral("--verbose"),
         QStringLiteral("-v"),
         std::nullopt,
         QStringLiteral("show progress also when stderr is not a terminal, one line a step"),
         false,
         {}},
        {QStringLiteral("--help"),
         QStringLiteral("-h"),
         std::nullopt,
         QStringLiteral("show this text, or the help of the command given"),
         false,
         {}},
        flag("--version", "print the program's version"),
        valued("--timeout", word("MS"),
               "reply time-out of every exchange in milliseconds (default 1000, or the setting "
               "ReplyTimeout); more for a slow network link"),
    };
    return options;
}

// TCommandSpec fields in order: name, words, options, one-line summary, description, exit
// statuses, example. Paragraphs of a description are separated by "\n\n", the only break the help
// and manual recognise; wrapping splits on spaces only, so no single "\n" should appear inside a
// paragraph. A {number, text} entry among the statuses gives a command its own meaning for that
// number.
const std::vector<TCommandSpec>& cliCommandSpecs() {
    // The order here is the order of commands in the help, the manual and every completion list.
    // The help command's COMMAND word is a Choice with no choices, which the completion scripts
    // take as the command names. History's SERIAL sets a fourth field, optional, which shows as
    // "[SERIAL]".
    static const std::vector<TCommandSpec> table{
        {QStringLiteral("ports"),
         {},
         {json("one JSON object a port")},
         QStringLiteral("list the present ports"),
         QStringLiteral(
             "One line per present port: COM<n>=<description> (<device>); a USB adapter adds "
             "maker, product, serial number, ids and its /dev/serial/by-id name (for the Ports "
             "settings)."),
         {ok, fileStatus},
         QStringLiteral("vestrima-cli ports --json")},
        {QStringLiteral("scan"),
         {},
         {json("one JSON object a port")},
         QStringLiteral("probe every port for an instrument"),
         QStringLiteral("Probe every port for an instrument; one line per port that opens "
                        "(\"COM3 - R-GAUGE\", or \"COM1\" when nothing answers)."),
         {ok, fileStatus},
         QStringLiteral("vestrima-cli scan")},
        {QStringLiteral("info"),
         {port()},
         {json("one JSON object")},
         QStringLiteral("model, firmware revision and serial number"),
         QStringLiteral("Model, firmware revision and serial number of the instrument on PORT."),
         {ok, usageStatus, communication, fileStatus},
         QStringLiteral("vestrima-cli info COM3")},
        {QStringLiteral("read"),
         {port()},
         {json("the decoded configuration as configuration file text")},
         QStringLiteral("read all registers"),
         QStringLiteral("Read all registers: number, name, value in decimal and hex, valid; with "
                        "--json the decoded configuration as file text."),
         {ok, usageStatus, communication, fileStatus},
         QStringLiteral("vestrima-cli read COM3")},
        {QStringLiteral("save"),
         {port(), word("FILE", TWordKind::Config)},
         {flag("--force", "replace a FILE that is read-only")},
         QStringLiteral("read the instrument and write its configuration file"),
         QStringLiteral("Read the instrument and write its configuration file; FILE \"-\" writes "
                        "it to standard output. A FILE that is read-only is not replaced unless "
                        "--force; a replaced FILE keeps its owner and permissions."),
         {ok, usageStatus, communication, fileStatus},
         QStringLiteral("vestrima-cli save COM3 gauge.cfg")},
        {QStringLiteral("upload"),
         {port(), word("FILE", TWordKind::Config)},
         {flag("--store", "have the instrument keep the new configuration"),
          flag("--force", "write values the registers cannot hold as they take them"),
          flag("--no-verify", "do not read the written registers back")},
         QStringLiteral("write a configuration file to the instrument"),
         QStringLiteral(
             "Read the instrument, load FILE (same model only; \"-\" reads standard input), "
             "write every writable register; with --store and no failure, have the instrument "
             "keep the new configuration.\n\n"
             "A FILE with values the registers cannot hold (an alarm threshold beyond the "
             "register, an input type other than 0 to 2, ...) is refused with one line per "
             "member and nothing is written; with --force it is written as the registers take "
             "it (wrapped or cut).\n\n"
             "Every written register is then read back; registers that answered the write or "
             "the read with another value than the one written are listed, nothing is stored "
             "and the status is 3. --no-verify skips the read-back."),
         {ok,
          usageStatus,
          {3, QStringLiteral("the instrument did not answer, or a written register reads back "
                             "another value")},
          fileStatus},
         QStringLiteral("vestrima-cli upload COM3 gauge.cfg --store")},
        {QStringLiteral("diff"),
         {{QStringLiteral("PORT|FILE"), TWordKind::PortOrConfig, {}},
          word("FILE", TWordKind::Config)},
         {json("one JSON object a difference")},
         QStringLiteral("compare the instrument, or a configuration file, with a file"),
         QStringLiteral(
             "Compare the instrument on PORT with FILE (\"-\" reads standard input), member by "
             "member; one line a difference.\n\n"
             "Given two files (\"diff A.cfg B.cfg\"), no instrument is touched: the first file "
             "takes the instrument's place, and the lines and statuses are the same. A first "
             "word that is a COM name, or a device path that is no regular file and does not "
             "end in .cfg, is a port."),
         {ok, differences, usageStatus, communication, fileStatus},
         QStringLiteral("vestrima-cli diff COM3 gauge.cfg")},
        {QStringLiteral("get"),
         {port(), word("N")},
         {json("one JSON object")},
         QStringLiteral("read one register"),
         QStringLiteral("Read register N (decimal, or hexadecimal with 0x) and print its value."),
         {ok, usageStatus, communication, fileStatus},
         QStringLiteral("vestrima-cli get COM3 16")},
        {QStringLiteral("set"),
         {port(), word("N"), word("VALUE")},
         {json("one JSON object")},
         QStringLiteral("write one register"),
         QStringLiteral("Write VALUE to register N and print the instrument's echo; a negative "
                        "VALUE stands for its 32-bit two's complement. The register is read "
                        "back: an echo or a read-back other than VALUE ends with status 3."),
         {ok, usageStatus, communication, fileStatus},
         QStringLiteral("vestrima-cli set COM3 5 0x10")},
        {QStringLiteral("demo"),
         {port(), {QStringLiteral("on|off"), TWordKind::Choice, {"on", "off"}}},
         {},
         QStringLiteral("switch the demo mode on or off"),
         QStringLiteral("Switch the instrument's demo mode on or off."),
         {ok, usageStatus, communication, fileStatus},
         QStringLiteral("vestrima-cli demo COM3 on")},
        {QStringLiteral("serialize"),
         {port(), word("YEAR"), word("NUMBER")},
         {json("one JSON object"),
          flag("--yes", "replace a serial number the instrument has without asking"),
          flag("--no-history", "write the number although the history cannot claim it")},
         QStringLiteral("write the serial number and store it"),
         QStringLiteral("Write the serial number (e.g. 2024 123) and store it; YEAR 2000 to "
                        "67535, NUMBER 0 to 65535 (not both at the top, which marks an "
                        "instrument without one); anything else is refused.\n\n"
                        "The number is first claimed in the instrument history's serial "
                        "numbers, so that provision never gives it to another instrument; a "
                        "number given out or claimed already, or a history that cannot take the "
                        "claim, writes nothing (status 4) unless --no-history. An instrument "
                        "that has another serial number keeps it unless the user confirms at a "
                        "terminal or --yes is given."),
         {ok,
          usageStatus,
          communication,
          {4, QStringLiteral("the history cannot claim the number, or it is given out already")}},
         QStringLiteral("vestrima-cli serialize COM3 2024 123")},
        {QStringLiteral("provision"),
         {word("FILE", TWordKind::Config)},
         {required(checked("--serial-year", word("YEAR"), whole(2000, 67535),
                           "the year of the serial numbers given out (2000 to 67535; needed)")),
          checked("--ports", word("PORT,PORT,..."), text, "the ports of the instruments, by comma"),
          flag("--all", "every port the scan probes, instead of --ports"),
          flag("--watch", "keep going: every instrument plugged in is provisioned, until Ctrl-C"),
          flag("--reserialize", "instruments that have a serial number get a new one too"),
          checked("--report", word("FILE", TWordKind::File), text,
                  "the batch report as FILE.csv and FILE.pdf"),
          json("one JSON object an instrument, then a {\"summary\":...} object")},
         QStringLiteral("configure, serialise and store many instruments at once"),
         QStringLiteral(
             "For every port at once: identify the instrument (another model than FILE's is "
             "skipped), write FILE with the checks of upload, read it back and compare it with "
             "FILE, give it the next serial number of its model and YEAR from the instrument "
             "history (an instrument that has one keeps it unless --reserialize), and store; "
             "everything is recorded in the history as a batch. One line per instrument as it "
             "finishes (port, model, serial, result), then a summary.\n\n"
             "The history allocates the serial numbers, so benches that share one database "
             "never give out the same number. An instrument that fails stores nothing and gets "
             "no serial number; a number written to it that it did not store is recorded as "
             "spoiled and never given out again.\n\n"
             "With --watch the ports are watched until Ctrl-C: an instrument plugged in (a new "
             "port, or a port that starts answering) is provisioned, and the next one on its "
             "port once it is unplugged. With --all, ports where nothing answers are left "
             "out."),
         {ok,
          usageStatus,
          {3, QStringLiteral("an instrument failed or was skipped, a named port has no "
                             "instrument, or no instrument was provisioned")},
          {4, QStringLiteral("FILE cannot be read or is no configuration, the instrument "
                             "history cannot be opened or written, or the report cannot be "
                             "written")}},
         QStringLiteral("vestrima-cli provision gauge.cfg --serial-year 2026 --ports COM3,COM4 "
                        "--report batch")},
        {QStringLiteral("flash"),
         {port(), word("PACKAGE", TWordKind::Package)},
         {flag("--yes", "no confirmation and no Enter between the steps"),
          flag("--force", "flash a port where nothing answers (the model cannot be checked)"),
          checked("--flash-tool", word("PROGRAM", TWordKind::Program), text,
                  "the flash tool to run (otherwise the FlashTool setting, a tool in the "
                  "FlashLoader folder, or the installed stm32flash wrapper)"),
          json("one JSON object a step: instrument, package, message, status, progress, "
               "flashed")},
         QStringLiteral("update the firmware from a .fw package"),
         QStringLiteral(
             "Update the firmware from a .fw package. On a port where nothing answers the model "
             "cannot be checked: refused unless --force asks for that forced update. At a "
             "terminal the flash is confirmed first unless --yes; --yes also skips the Enter "
             "of each step.\n\n"
             "Afterwards the revision is read back (\"old -> new\"); an instrument that does "
             "not answer again is a warning with status 3.\n\n"
             "The flash tool is the PROGRAM of --flash-tool, else the FlashTool value of the user "
             "settings, else FlashLoader/STMFlashLoader.exe beside the program (or in "
             "share/vestrima), else the stm32flash wrapper installed in libexec/vestrima when "
             "stm32flash is on the PATH; it runs in its own folder."),
         {ok, usageStatus, communication, fileStatus},
         QStringLiteral("vestrima-cli flash COM3 rgauge-2.1.fw --yes")},
        {QStringLiteral("password"),
         {},
         {},
         QStringLiteral("set the service password of the window"),
         QStringLiteral("Set the service password of the window: asked twice without echo, or "
                        "two lines read from standard input when it is not a terminal; only a "
                        "salted hash is stored in the user settings."),
         {ok, usageStatus, fileStatus},
         QStringLiteral("printf 'secret\\nsecret\\n' | vestrima-cli password")},
        {QStringLiteral("calibrate"),
         {port()},
         withDetails(
             {valued("--input",
                     {QStringLiteral("TYPE"), TWordKind::Choice, {"4-20mA", "0-20mA", "0-10V"}},
                     "the instrument's input type for input points (default: the type "
                     "it has)"),
              checked("--technician", word("NAME"), text,
                      "the technician named on certificates (kept for later sessions)"),
              checked("--readings", word("N"), whole(0, 100),
                      "live readings taken after each input point for its as-left indication "
                      "(default 5)"),
              json("one JSON object a step (\"step\", \"ok\", its values), and "
                   "{\"session\":N} when the session is recorded")}),
         QStringLiteral("calibrate step by step from standard input"),
         QStringLiteral(
             "Calibrate step by step, one step a line on standard input: in POINT, out POINT "
             "RAW, check out POINT READING..., lin N VELOCITY, live raw, live eng, end, finish "
             "(POINT: 0V, 0mA, 4mA, 10V, 20mA); one result line a step. \"check out 4mA "
             "4.002\" records an external meter's reading (mA or V) of the output point sent "
             "last, for the certificate's as-left figure.\n\n"
             "The configuration register read before the first output point is written back at "
             "end, at the end of input and on any signal that ends the program and can be "
             "caught (SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, ...; SIGKILL cannot be); a "
             "line holding a NUL character is not understood.\n\n"
             "The points go to the instrument history as a calibration session, ended by end, "
             "by finish or at the end of input; its number is printed on stderr "
             "(\"certificate session 12\"), and with --json also on stdout "
             "({\"session\":12}). The reference standard, its uncertainty, the tolerance and "
             "the decision rule given are remembered as the defaults of the window's "
             "calibration details dialog."),
         {ok,
          usageStatus,
          {3, QStringLiteral("communication failure: the port did not open or a step failed")},
          fileStatus,
          {128, QStringLiteral("plus the signal's number: ended by a signal")}},
         QStringLiteral("printf 'out 4mA 1200\\nend\\n' | vestrima-cli calibrate COM3")},
        {QStringLiteral("monitor"),
         {port()},
         {checked("--interval", word("MS"), whole(10, 3600000),
                  "milliseconds between two readings (default 1000)"),
          checked("--count", word("N"), whole(1, 1000000000), "stop after N readings"),
          checked("--duration", word("S"), whole(1, 31536000), "stop after S seconds"),
          flag("--csv", "one CSV row a reading under a header row; the summary on stderr"),
          json("one JSON object a reading, then a {\"summary\":...} object")},
         QStringLiteral("print the live readings at an interval"),
         QStringLiteral(
             "Read the live values every MS milliseconds and print one line a reading with its "
             "local time and UTC offset (the raw reading; the N-TIDE's engineering value too) "
             "until N readings, S seconds or Ctrl-C, then the count, mean, min, max and "
             "standard deviation. A reading that fails is a line saying so and the monitor goes "
             "on; an instrument that went away ends it with status 3."),
         {ok,
          usageStatus,
          {3, QStringLiteral("communication failure: the port did not open or the instrument "
                             "went away")},
          {128, QStringLiteral("plus the signal's number: ended by a signal other than Ctrl-C")}},
         QStringLiteral("vestrima-cli monitor COM12 --interval 250 --csv > flow.csv")},
        {QStringLiteral("certificate"),
         {word("SESSION")},
         withDetails({required(checked("--pdf", word("FILE", TWordKind::File), text,
                                       "the certificate's PDF file (needed; \"-\" writes it to "
                                       "standard output)")),
                      checked("--csv", word("FILE", TWordKind::File), text,
                              "the points as CSV (another file than the PDF)"),
                      checked("--sign", word("LAB.p12", TWordKind::File), text,
                              "sign the PDF with the laboratory's key and certificate (PKCS#12)")}),
         QStringLiteral("write the calibration certificate of a session"),
         QStringLiteral("Write the calibration certificate of a session from the instrument "
                        "history as PDF, and its points as CSV (to another file than the PDF). "
                        "The certificate prints the session's hash in the record chain (see "
                        "history --verify).\n\n"
                        "With --sign the PDF carries an electronic signature (PAdES) that PDF "
                        "readers check. The passphrase of the PKCS#12 file comes from the "
                        "environment variable VESTRIMA_SIGN_PASSPHRASE, else from the terminal "
                        "without echo (or the first line of the standard input), never from an "
                        "argument. A wrong passphrase, a certificate that expired or cannot be "
                        "read writes nothing and ends with status 4."),
         {ok, usageStatus, fileStatus},
         QStringLiteral("vestrima-cli certificate 12 --pdf cert.pdf --csv points.csv")},
        {QStringLiteral("lab"),
         {},
         {valued("--name", word("TEXT"), "the laboratory's name"),
          valued("--address", word("TEXT"), "the laboratory's address"),
          valued("--accreditation", word("TEXT"), "the laboratory's accreditation number"),
          valued("--signatory", word("NAME"), "who signs the certificates")},
         QStringLiteral("set the laboratory named on certificates"),
         QStringLiteral("Store the parts given as the calibration laboratory named on every "
                        "certificate, for the window and the command-line tool alike (an empty "
                        "text removes a part), then print the laboratory as it stands; without "
                        "options only print it."),
         {ok, usageStatus, fileStatus},
         QStringLiteral("vestrima-cli lab --name \"Taratura Nord\" --signatory \"A. Rossi\"")},
        {QStringLiteral("history"),
         {{QStringLiteral("SERIAL"), TWordKind::Text, {}, true}},
         {json("one JSON object a record, every field included"),
          flag("--verify", "check the record chain of the whole history (without SERIAL)")},
         QStringLiteral("the records of one instrument in the instrument history"),
         QStringLiteral(
             "The records of one instrument in the instrument history, newest first: reads, "
             "uploads, stores, serial numbers, calibration steps and sessions, firmware "
             "updates. SERIAL as info prints it (24/123) or the register's value; with --json "
             "every field, registers and configuration included.\n\n"
             "history --verify walks the record chain of the whole history: every entry and "
             "calibration session carries a hash over its content and the record before, so a "
             "record changed, removed or added outside the program is found. It prints the "
             "number of records and the last hash, or names the first record that does not "
             "match."),
         {ok,
          {1, QStringLiteral("--verify: a record does not match the record chain")},
          usageStatus,
          fileStatus},
         QStringLiteral("vestrima-cli history 24/123 --json")},
        {QStringLiteral("help"),
         {{QStringLiteral("COMMAND"), TWordKind::Choice, {}}},
         {},
         QStringLiteral("the help of one command"),
         QStringLiteral("The synopsis, options, exit statuses and an example of COMMAND."),
         {ok, usageStatus},
         QStringLiteral("vestrima-cli help upload")},
    };
    // The static lives until the process ends, so references and pointers into it never dangle.
    return table;
}

// Linear search by exact, case-sensitive name. It returns nullptr for an unknown name, so a caller
// holding user input must check the result.
const TCommandSpec* findCommandSpec(const QString& name) {
    for (const TCommandSpec& c : cliCommandSpecs()) {
        if (c.name == name)
            return &c;
    }
    return nullptr;
}

// Worked examples: demo gives "demo PORT on|off", and certificate gives "certificate SESSION --pdf
// FILE [--csv FILE] [--sign LAB.p12] [--reference ID] ...", with the required --pdf unbracketed.
QString commandSynopsis(const TCommandSpec& command) {
    QString s = command.name;
    for (const TWordSpec& w : command.words)
        s += QString::fromLatin1(w.optional ? " [%1]" : " %1").arg(w.name);
    for (const TOptionSpec& o : command.options) {
        s += QString::fromLatin1(o.required ? " %1" : " [%1").arg(o.name);
        // A Choice value shows its choices joined by "|" instead of its name, so calibrate's
        // option reads "[--input 4-20mA|0-20mA|0-10V]".
        if (o.value)
            s += QLatin1Char(' ') + (o.value->kind == TWordKind::Choice
                                         ? o.value->choices.join(QLatin1Char('|'))
                                         : o.value->name);
        if (!o.required)
            s += QLatin1Char(']');
    }
    return s;
}

// Returns the candidate with the smallest edit distance within an allowance that grows with
// length, or nullopt when none is close enough. Of equally close candidates the first in the list
// wins, since only a strictly smaller distance replaces the best.
std::optional<QString> closestWord(const QString& word, const QStringList& candidates) {
    // Levenshtein distance, case-insensitive; a swap of two letters counts once.
    const auto distance = [](const QString& a, const QString& b) {
        const qsizetype n = a.size();
        const qsizetype m = b.size();
        // The whole (n+1)×(m+1) table is kept because the swap step looks two rows and two columns
        // back.
        std::vector<std::vector<int>> d(n + 1, std::vector<int>(m + 1));
        for (qsizetype i = 0; i <= n; ++i)
            d[i][0] = static_cast<int>(i);
        for (qsizetype j = 0; j <= m; ++j)
            d[0][j] = static_cast<int>(j);
        for (qsizetype i = 1; i <= n; ++i) {
            for (qsizetype j = 1; j <= m; ++j) {
                // Each character is lowered before comparing, so "--Store" against "--store" costs
                // nothing.
                const int cost = a[i - 1].toLower() == b[j - 1].toLower() ? 0 : 1;
                d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
                // The swap case: "--sotre" against "--store" scores 1 here instead of 2 for two
                // substitutions.
                if (i > 1 && j > 1 && a[i - 1].toLower() == b[j - 2].toLower() &&
                    a[i - 2].toLower() == b[j - 1].toLower())
                    d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
            }
        }
        return d[n][m];
    };
    // A runaway argument is no typo of a short word.
    if (word.size() > 40)
        return std::nullopt;
    std::optional<QString> best;
    int bestDistance = 0;
    // The 40-character cap also bounds each table at 41 rows.
    for (const QString& c : candidates) {
        const int d = distance(word, c);
        // A word shorter than the candidate by its whole tail ("--stor") is meant too.
        const int allowed = std::max(1, static_cast<int>(std::min(word.size(), c.size())) / 3);
        // !best makes the first candidate within its allowance the starting best, whatever the
        // initial 0 in bestDistance.
        if (d <= allowed && (!best || d < bestDistance)) {
            best = c;
            bestDistance = d;
        }
    }
    // nullopt for an empty candidate list as well.
    return best;
}

// ---- The texts written from the table ----

namespace {

// Breaks text into lines of at most width characters, each led by indent.
QStringList wrap(const QString& text, int width) {
    // Words are split at single spaces with empty parts dropped, so runs of spaces collapse. A
    // word longer than width is never broken and stands alone on a line that exceeds the width.
    // Empty text gives an empty list.
    QStringList lines;
    QString line;
    for (const QString& w : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        // Example with width 10: "aaaa bbbb" is 9 characters, and adding " cc" would make 12,
        // which exceeds 10, so "cc" starts a new line.
        if (!line.isEmpty() && line.size() + 1 + w.size() > width) {
            lines << line;
            line.clear();
        }
        // The separating space is added only between words, never at the start of a line.
        line += (line.isEmpty() ? QString() : QStringLiteral(" ")) + w;
    }
    if (!line.isEmpty())
        lines << line;
    return lines;
}

// "  name                        text" with the text wrapped in a column.
QString column(const QString& name, const QString& text) {
    // The text begins after 31 characters and wraps at 64, so lines end by column 95.
    constexpr int indent = 31;
    const QStringList lines = wrap(text, 95 - indent);
    QString out = QStringLiteral("  ") + name;
    // A name part of 30 or more characters, the two leading spaces included, leaves no gap before
    // the text column, so the text starts on the next line. "  --timeout MS" is 14 characters and
    // gets 17 spaces of padding.
    if (out.size() >= indent - 1)
        out += QLatin1Char('\n') + QString(indent, QLatin1Char(' '));
    else
        out += QString(indent - out.size(), QLatin1Char(' '));
    // Continuation lines get the same 31 spaces. With empty text, nothing follows the padding but
    // the newline.
    out += lines.join(QLatin1Char('\n') + QString(indent, QLatin1Char(' ')));
    return out + QLatin1Char('\n');
}

QString optionName(const TOptionSpec& o) {
    // The short name comes first, as in "-q, --quiet", and a value word follows, as in "--interval
    // MS".
    QString s = o.shortName.isEmpty() ? o.name : o.shortName + QStringLiteral(", ") + o.name;
    if (o.value)
        s += QLatin1Char(' ') + (o.value->kind == TWordKind::Choice
                                     ? o.value->choices.join(QLatin1Char('|'))
                                     : o.value->name);
    return s;
}

} // namespace

// After the fixed preamble come three sections, each from its table: commands by synopsis and
// summary, global options, and the program's exit statuses.
QString cliHelpText() {
    QString s = QStringLiteral(
        "Usage: vestrima-cli [--trace] [-q|-v] COMMAND [ARGUMENTS...] [OPTIONS...]\n"
        "       vestrima-cli help COMMAND | COMMAND --help | --version\n"
        "\n"
        "Configures R-GAUGE, K-BAROSTAT and N-TIDE instruments on a serial port.\n"
        "PORT is a COM<n> name (as listed by \"ports\"), a device path such as /dev/ttyUSB0, or a\n"
        "port server's network port, rfc2217://HOST:PORT or socket://HOST:PORT.\n"
        "Register numbers and values are decimal, or hexadecimal with a 0x prefix.\n"
        "Options go anywhere on the line; \"--\" ends them. A FILE of \"-\" is the standard\n"
        "input or output.\n"
        "\n"
        "Commands:\n");
    // Long synopses, such as calibrate's with all its detail options, exceed 30 characters and so
    // put their summary on the next line.
    for (const TCommandSpec& c : cliCommandSpecs())
        s += column(commandSynopsis(c), c.summary);
    s += QStringLiteral("\nOptions:\n");
    for (const TOptionSpec& o : cliGlobalOptions())
        s += column(optionName(o), o.help);
    s += QStringLiteral("\nExit status:\n");
    for (const TStatusSpec& st : cliExitStatuses()) {
        // arg(status, -3) left-aligns the number in three characters, so "  0    " and "  128  "
        // are both seven wide, matching the seven-space indent of continuation lines. A width of
        // 84 keeps every line within 91 columns.
        const QStringList lines = wrap(st.meaning, 84);
        s += QStringLiteral("  %1  ").arg(st.status, -3) + lines.join(QStringLiteral("\n       ")) +
             QLatin1Char('\n');
    }
    // The closing paragraph is fixed text and is not drawn from the tables.
    s += QStringLiteral(
        "\nPorts listed in the environment variable VESTRIMA_PORTS (\"COM3=/dev/pts/4;COM4=...\")"
        " and in\nthe user settings come first, then the machine's serial devices.\n"
        "\"vestrima-cli help COMMAND\" shows the options, exit statuses and an example of a "
        "command.\n");
    return s;
}

// Each description paragraph is wrapped to 92 columns and followed by a blank line. The Options
// section is left out for a command without options, while Exit status and Example always appear.
QString cliCommandHelp(const TCommandSpec& command) {
    QString s = QStringLiteral("Usage: vestrima-cli %1\n\n").arg(commandSynopsis(command));
    for (const QString& paragraph : command.description.split(QStringLiteral("\n\n")))
        s += wrap(paragraph, 92).join(QLatin1Char('\n')) + QStringLiteral("\n\n");
    if (!command.options.empty()) {
        s += QStringLiteral("Options:\n");
        for (const TOptionSpec& o : command.options)
            s += column(optionName(o), o.help);
        s += QLatin1Char('\n');
    }
    s += QStringLiteral("Exit status:\n");
    // These are the command's own statuses, laid out like the program-wide ones.
    for (const TStatusSpec& st : command.statuses)
        s += QStringLiteral("  %1  ").arg(st.status, -3) +
             wrap(st.meaning, 84).join(QStringLiteral("\n       ")) + QLatin1Char('\n');
    s += QStringLiteral("\nExample:\n  %1\n").arg(command.example);
    return s;
}

namespace {

// Text for troff: backslashes and dashes escaped, no line starting with a control character.
QString roff(QString text) {
    // Backslashes are escaped before dashes; done the other way round, the backslash of each "\-"
    // just added would itself turn into "\e". Example: "a-b\c" becomes "a\-b\ec".
    text.replace(QLatin1Char('\\'), QStringLiteral("\\e"));
    text.replace(QLatin1Char('-'), QStringLiteral("\\-"));
    // "\&" is a zero-width character, so text starting with "." or "'" is not taken as a request.
    // Only the start of the whole text is checked.
    if (text.startsWith(QLatin1Char('.')) || text.startsWith(QLatin1Char('\'')))
        text.prepend(QStringLiteral("\\&"));
    return text;
}

// Each paragraph is escaped on its own, so one that begins with "." is guarded too. ".IP" between
// paragraphs starts a new indented paragraph.
QString roffParagraphs(const QString& text) {
    QStringList out;
    for (const QString& p : text.split(QStringLiteral("\n\n")))
        out << roff(p);
    return out.join(QStringLiteral("\n.IP\n"));
}

// Example: --quiet gives "\fB-q\fR, \fB--quiet\fR" with each dash escaped. A value follows in
// italics, with choices joined by "|".
QString roffOption(const TOptionSpec& o) {
    QString s = QStringLiteral("\\fB%1\\fR").arg(roff(o.name));
    if (!o.shortName.isEmpty())
        s = QStringLiteral("\\fB%1\\fR, ").arg(roff(o.shortName)) + s;
    if (o.value)
        s += QStringLiteral(" \\fI%1\\fR")
                 .arg(roff(o.value->kind == TWordKind::Choice
                               ? o.value->choices.join(QLatin1Char('|'))
                               : o.value->name));
    return s;
}

} // namespace

// The version is escaped like any text and fills the title line. Each command then gets a tagged
// paragraph: bold name, italic words, options bracketed unless required, the escaped description,
// an indented list of its options, and its example. Global options, exit statuses, the environment
// and related pages follow.
QString cliManPage(const QString& version) {
    QString s =
        QStringLiteral(".\\\" Written by the build from the command table of vestrima-cli.\n"
                       ".TH VESTRIMA-CLI 1 \"December 2026\" \"Vestrima %1\" \"User Commands\"\n"
                       ".SH NAME\n"
                       "vestrima-cli \\- configure R-GAUGE, K-BAROSTAT and N-TIDE instruments from "
                       "the command line\n"
                       ".SH SYNOPSIS\n"
                       ".B vestrima-cli\n"
                       ".RI [ options ]\n"
                       ".I command\n"
                       ".RI [ arguments ...]\n"
                       ".br\n"
                       ".B vestrima-cli help\n"
                       ".I command\n"
                       ".br\n"
                       ".B vestrima-cli \\-\\-version\n"
                       ".SH DESCRIPTION\n"
                       ".B vestrima-cli\n"
                       "does the work of the\n"
                       ".BR vestrima (1)\n"
                       "window without windows, for scripted and production work.\n"
                       ".I PORT\n"
                       "is a COM\\fIn\\fR name (as listed by\n"
                       ".BR ports ),\n"
                       "a device path such as\n"
                       ".IR /dev/ttyUSB0 ,\n"
                       "or a port server's network port,\n"
                       ".BI rfc2217:// HOST : PORT\n"
                       "or\n"
                       ".BI socket:// HOST : PORT .\n"
                       "Register numbers and values are decimal, or hexadecimal with a 0x prefix.\n"
                       "Options go anywhere on the line; \\fB\\-\\-\\fR ends them. A \\fIFILE\\fR "
                       "of \\fB\\-\\fR is the standard input or output.\n"
                       ".SH COMMANDS\n")
            .arg(roff(version));
    for (const TCommandSpec& c : cliCommandSpecs()) {
        s += QStringLiteral(".TP\n\\fB%1\\fR").arg(roff(c.name));
        // Words go in italics by name, so a Choice word shows as its name, for example "on|off".
        for (const TWordSpec& w : c.words)
            s += QStringLiteral(" \\fI%1\\fR").arg(roff(w.name));
        for (const TOptionSpec& o : c.options)
            s += QString::fromLatin1(o.required ? " %1" : " [%1]").arg(roffOption(o));
        s += QLatin1Char('\n') + roffParagraphs(c.description) + QLatin1Char('\n');
        // ".RS" and ".RE" indent the option list under the command's paragraph; each option is its
        // own tagged paragraph.
        for (const TOptionSpec& o : c.options)
            s += QStringLiteral(".RS\n.TP\n%1\n%2\n.RE\n").arg(roffOption(o), roff(o.help));
        s += QStringLiteral(".IP\nExample: \\fB%1\\fR\n").arg(roff(c.example));
    }
    s += QStringLiteral(".SH OPTIONS\n");
    for (const TOptionSpec& o : cliGlobalOptions())
        s += QStringLiteral(".TP\n%1\n%2\n").arg(roffOption(o), roff(o.help));
    s += QStringLiteral(".SH EXIT STATUS\n");
    // arg(st.status) fills %1 first, and the escaped meaning then fills %2.
    for (const TStatusSpec& st : cliExitStatuses())
        s += QStringLiteral(".TP\n.B %1\n%2\n").arg(st.status).arg(roff(st.meaning));
    s += QStringLiteral(
        ".SH ENVIRONMENT\n"
        ".TP\n"
        ".B VESTRIMA_PORTS\n"
        "Ports to list first, as \\fBCOM3=/dev/pts/4;COM4=...\\fR; then those of the user "
        "settings, then the machine's serial devices.\n"
        ".SH SEE ALSO\n"
        ".BR vestrima (1),\n"
        ".BR vestrima-sim (1)\n");
    return s;
}

namespace {

// For each option the long name comes first, then the short name when it has one; these are the
// completion candidates for words starting with "-".
QStringList optionWords(const std::vector<TOptionSpec>& options) {
    QStringList words;
    for (const TOptionSpec& o : options) {
        words << o.name;
        if (!o.shortName.isEmpty())
            words << o.shortName;
    }
    return words;
}

QStringList commandNames() {
    QStringList names;
    for (const TCommandSpec& c : cliCommandSpecs())
        names << c.name;
    return names;
}

// The shell's way of completing a word of this kind, as a name the scripts below know.
QString kindName(const TWordSpec& w) {
    // Each name returned must match a case of _vestrima_cli_kind in the bash script. "none"
    // matches no case, so Text words complete to nothing.
    switch (w.kind) {
    case TWordKind::Port:
        return QStringLiteral("port");
    case TWordKind::PortOrConfig:
        return QStringLiteral("port-cfg");
    case TWordKind::Config:
        return QStringLiteral("cfg");
    case TWordKind::Package:
        return QStringLiteral("fw");
    case TWordKind::File:
    case TWordKind::Program:
        return QStringLiteral("file");
    case TWordKind::Choice:
        // A Choice with no choices is help's COMMAND word and completes to command names.
        // Otherwise it returns "choice:on off", and the script strips the prefix with
        // ${kind#choice:}.
        return w.choices.isEmpty() ? QStringLiteral("command")
                                   : QStringLiteral("choice:") + w.choices.join(QLatin1Char(' '));
    case TWordKind::Text:
        break;
    }
    return QStringLiteral("none");
}

} // namespace

// Builds a bash function that completes by command, by the option just before the cursor, and by
// position, all from the table.
QString cliBashCompletion() {
    // %1 is the command names, %2 a case pattern of every command option that takes a value
    // ("--input|--technician|..."), and %3 the global option words. The loop skips the word after
    // such an option, ignores other options, takes the first remaining word as the command and
    // counts later words in n from 0. Example: in "save --force COM3 " the command is save,
    // --force takes no value, COM3 makes n = 1, and position 1 completes .cfg files and folders.
    // Ports come from the program's own ports command, keeping the COM name of each "COMn=" line.
    QString s =
        QStringLiteral(
            "# bash completion for vestrima-cli; written by the build from its command table.\n"
            "# File names are completed one a line, so a name with spaces stays one word, and "
            "with\n"
            "# -o filenames, so bash quotes them and a folder gets its slash to go on into.\n"
            "_vestrima_cli_files() {\n"
            "    local cur=${1//\\\\/} pattern=$2 IFS=$'\\n'\n"
            "    compopt -o filenames 2>/dev/null\n"
            "    if [[ -n $pattern ]]; then\n"
            "        COMPREPLY+=($(compgen -f -X \"!$pattern\" -- \"$cur\") $(compgen -d -- "
            "\"$cur\"))\n"
            "    else\n"
            "        COMPREPLY+=($(compgen -f -- \"$cur\"))\n"
            "    fi\n"
            "}\n"
            "_vestrima_cli_kind() {\n"
            "    local cur=$1 kind=$2\n"
            "    COMPREPLY=()\n"
            "    case $kind in\n"
            "    port|port-cfg) COMPREPLY=($(compgen -W \"$(vestrima-cli ports 2>/dev/null | "
            "sed -n 's/^\\(COM[0-9]*\\)=.*/\\1/p')\" -- \"$cur\"))\n"
            "        [[ $kind == port-cfg ]] && _vestrima_cli_files \"$cur\" '*.cfg' ;;\n"
            "    cfg) _vestrima_cli_files \"$cur\" '*.cfg' ;;\n"
            "    fw) _vestrima_cli_files \"$cur\" '*.fw' ;;\n"
            "    file) _vestrima_cli_files \"$cur\" '' ;;\n"
            "    command) COMPREPLY=($(compgen -W \"%1\" -- \"$cur\")) ;;\n"
            "    choice:*) COMPREPLY=($(compgen -W \"${kind#choice:}\" -- \"$cur\")) ;;\n"
            "    esac\n"
            "}\n"
            "_vestrima_cli() {\n"
            "    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}\n"
            "    local command= n=0 i word skip=\n"
            "    for ((i = 1; i < COMP_CWORD; i++)); do\n"
            "        word=${COMP_WORDS[i]}\n"
            "        if [[ -n $skip ]]; then skip=; continue; fi\n"
            "        case $word in\n"
            "        %2) skip=1 ;;\n"
            "        -*) ;;\n"
            "        *) if [[ -z $command ]]; then command=$word; else ((n++)); fi ;;\n"
            "        esac\n"
            "    done\n"
            "    local global=\"%3\"\n")
            .arg(commandNames().join(QLatin1Char(' ')))
            .arg([] {
                // The pattern is matched before the command is known, so it holds the valued
                // options of every command, each once.
                QStringList valued;
                for (const TCommandSpec& c : cliCommandSpecs())
                    for (const TOptionSpec& o : c.options)
                        if (o.value && !valued.contains(o.name))
                            valued << o.name;
                return valued.join(QLatin1Char('|'));
            }())
            .arg(optionWords(cliGlobalOptions()).join(QLatin1Char(' ')));
    // Until a command is seen, a word starting with "-" completes to global options and any other
    // word to command names.
    s += QStringLiteral(
        "    if [[ -z $command ]]; then\n"
        "        if [[ $cur == -* ]]; then COMPREPLY=($(compgen -W \"$global\" -- \"$cur\"))\n"
        "        else _vestrima_cli_kind \"$cur\" command; fi\n"
        "        return\n"
        "    fi\n"
        "    case $command in\n");
    // One case branch per command: first the value of an option just before the cursor, then
    // option names when the word starts with "-", then the word at position n.
    for (const TCommandSpec& c : cliCommandSpecs()) {
        s += QStringLiteral("    %1)\n").arg(c.name);
        for (const TOptionSpec& o : c.options) {
            // The kind is single-quoted so that "choice:on off" stays one argument.
            if (o.value)
                s += QStringLiteral("        if [[ $prev == %1 ]]; then _vestrima_cli_kind "
                                    "\"$cur\" '%2'; return; fi\n")
                         .arg(o.name, kindName(*o.value));
        }
        s += QStringLiteral("        if [[ $cur == -* ]]; then COMPREPLY=($(compgen -W \"%1 "
                            "$global\" -- \"$cur\")); return; fi\n")
                 .arg(optionWords(c.options).join(QLatin1Char(' ')));
        s += QStringLiteral("        case $n in\n");
        // Index i matches n from the loop, 0 being the command's first word. Positions past the
        // command's words get no completion.
        for (std::size_t i = 0; i < c.words.size(); ++i)
            s += QStringLiteral("        %1) _vestrima_cli_kind \"$cur\" '%2' ;;\n")
                     .arg(i)
                     .arg(kindName(c.words[i]));
        s += QStringLiteral("        esac ;;\n");
    }
    // complete -F ties the function to the program's name.
    s += QStringLiteral("    esac\n"
                        "}\n"
                        "complete -F _vestrima_cli vestrima-cli\n");
    return s;
}

namespace {

// Returns the action part of a zsh _arguments spec for a word. The single space returned for Text
// makes zsh show the message but list no completions.
QString zshAction(const TWordSpec& w) {
    switch (w.kind) {
    // The action stands inside a single-quoted spec: its own quotes are double ones, so the
    // glob reaches _files whole.
    case TWordKind::Port:
        return QStringLiteral("_vestrima_cli_ports");
    case TWordKind::PortOrConfig:
        // Colons inside the _alternative specs are escaped, because a bare colon would end the
        // action within the enclosing _arguments spec.
        return QStringLiteral("_alternative \"ports\\:port\\:_vestrima_cli_ports\" "
                              "\"files\\:file\\:_files -g \\\"*.cfg\\\"\"");
    case TWordKind::Config:
        return QStringLiteral("_files -g \"*.cfg\"");
    case TWordKind::Package:
        return QStringLiteral("_files -g \"*.fw\"");
    case TWordKind::File:
    case TWordKind::Program:
        return QStringLiteral("_files");
    case TWordKind::Choice:
        // Help's COMMAND word has no choices and completes to command names; other Choice words
        // complete to their own choices.
        return w.choices.isEmpty()
                   ? QStringLiteral("(%1)").arg(commandNames().join(QLatin1Char(' ')))
                   : QStringLiteral("(%1)").arg(w.choices.join(QLatin1Char(' ')));
    case TWordKind::Text:
        break;
    }
    return QStringLiteral(" ");
}

// Escapes text for the single-quoted specs. A quote closes, escapes and reopens the quoting, so
// "signal's" becomes "signal'\''s". Brackets would end the option's [description], and colons
// would split the spec's fields.
QString zshQuote(QString text) {
    text.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    text.replace(QLatin1Char('['), QStringLiteral("\\["));
    text.replace(QLatin1Char(']'), QStringLiteral("\\]"));
    text.replace(QLatin1Char(':'), QStringLiteral("\\:"));
    return text;
}

} // namespace

// Global options go in an array passed to every _arguments call. The first call takes the command
// as argument 1, and '*::' hands the rest to the argument state with the words narrowed so that
// $words[1] is the command.
QString cliZshCompletion() {
    QString s = QStringLiteral(
        "#compdef vestrima-cli\n"
        "# zsh completion for vestrima-cli; written by the build from its command table.\n"
        "_vestrima_cli_ports() {\n"
        "    local -a ports\n"
        "    ports=(${(f)\"$(vestrima-cli ports 2>/dev/null | sed -n "
        "'s/^\\(COM[0-9]*\\)=.*/\\1/p')\"})\n"
        "    compadd -a ports\n"
        "}\n"
        "_vestrima_cli() {\n"
        "    local -a global commands\n"
        "    global=(\n");
    for (const TOptionSpec& o : cliGlobalOptions())
        s += QStringLiteral("        '%1[%2]'\n").arg(o.name, zshQuote(o.help));
    s += QStringLiteral("    )\n    commands=(\n");
    // Each entry is "name:summary" for _describe; the summary's colons are escaped so that they do
    // not split the entry.
    for (const TCommandSpec& c : cliCommandSpecs())
        s += QStringLiteral("        '%1:%2'\n").arg(c.name, zshQuote(c.summary));
    s += QStringLiteral("    )\n"
                        "    _arguments -C $global '1:command:->command' '*::argument:->argument'\n"
                        "    case $state in\n"
                        "    command) _describe command commands ;;\n"
                        "    argument)\n"
                        "        case $words[1] in\n");
    for (const TCommandSpec& c : cliCommandSpecs()) {
        // Each command's _arguments repeats $global, then its options as
        // '--name[help]:value:action', then its words numbered from 1.
        s += QStringLiteral("        %1) _arguments $global").arg(c.name);
        for (const TOptionSpec& o : c.options) {
            s += QStringLiteral(" '%1[%2]").arg(o.name, zshQuote(o.help));
            if (o.value)
                s += QStringLiteral(":%1:%2").arg(o.value->name.toLower(), zshAction(*o.value));
            s += QLatin1Char('\'');
        }
        // Numbering starts at 1 because these specs see only the words after the command.
        int n = 1;
        for (const TWordSpec& w : c.words)
            s += QStringLiteral(" '%1:%2:%3'").arg(n++).arg(w.name.toLower(), zshAction(w));
        s += QStringLiteral(" ;;\n");
    }
    s += QStringLiteral("        esac ;;\n"
                        "    esac\n"
                        "}\n"
                        "_vestrima_cli \"$@\"\n");
    return s;
}

// Fish completions are a flat list of complete lines. -f turns off file completion by default,
// command names are offered until one has been seen, and each command's options and words apply
// only after its name.
QString cliFishCompletion() {
    QString s =
        QStringLiteral(
            "# fish completion for vestrima-cli; written by the build from its command table.\n"
            "function __vestrima_cli_ports\n"
            "    vestrima-cli ports 2>/dev/null | string match -r -g '^(COM[0-9]+)='\n"
            "end\n"
            "set -l commands %1\n"
            "complete -c vestrima-cli -f\n")
            .arg(commandNames().join(QLatin1Char(' ')));
    // Inside a fish single-quoted string, \' stands for a quote.
    const auto quote = [](QString text) {
        text.replace(QLatin1Char('\''), QStringLiteral("\\'"));
        return QLatin1Char('\'') + text + QLatin1Char('\'');
    };
    for (const TOptionSpec& o : cliGlobalOptions()) {
        // mid(2) drops "--" and mid(1) drops "-", since complete's -l and -s take bare names.
        s += QStringLiteral("complete -c vestrima-cli -l %1").arg(o.name.mid(2));
        if (!o.shortName.isEmpty())
            s += QStringLiteral(" -s %1").arg(o.shortName.mid(1));
        s += QStringLiteral(" -d %1\n").arg(quote(o.help));
    }
    for (const TCommandSpec& c : cliCommandSpecs()) {
        s += QStringLiteral("complete -c vestrima-cli -n \"not __fish_seen_subcommand_from "
                            "$commands\" -a %1 -d %2\n")
                 .arg(c.name, quote(c.summary));
        const QString when = QStringLiteral("-n \"__fish_seen_subcommand_from %1\"").arg(c.name);
        for (const TOptionSpec& o : c.options) {
            s += QStringLiteral("complete -c vestrima-cli %1 -l %2 -d %3")
                     .arg(when, o.name.mid(2), quote(o.help));
            if (o.value) {
                // -r makes fish require a value. A Choice value offers its choices, other non-Text
                // kinds allow files through -F, and a Text value offers nothing.
                s += QStringLiteral(" -r");
                if (o.value->kind == TWordKind::Choice)
                    s += QStringLiteral(" -a %1").arg(
                        quote(o.value->choices.join(QLatin1Char(' '))));
                else if (o.value->kind != TWordKind::Text)
                    s += QStringLiteral(" -F");
            }
            s += QLatin1Char('\n');
        }
        // The word lines carry no position test. For a command with several words, every word's
        // completion is offered at every position after the command, so save offers ports and .cfg
        // files alike.
        for (const TWordSpec& w : c.words) {
            QString args;
            switch (w.kind) {
            case TWordKind::Port:
                args = QStringLiteral("-a '(__vestrima_cli_ports)'");
                break;
            case TWordKind::PortOrConfig:
                args = QStringLiteral("-a '(__vestrima_cli_ports; __fish_complete_suffix .cfg)'");
                break;
            case TWordKind::Config:
                args = QStringLiteral("-a '(__fish_complete_suffix .cfg)'");
                break;
            case TWordKind::Package:
                args = QStringLiteral("-a '(__fish_complete_suffix .fw)'");
                break;
            case TWordKind::File:
            case TWordKind::Program:
                args = QStringLiteral("-F");
                break;
            case TWordKind::Choice:
                args = QStringLiteral("-a %1").arg(quote(w.choices.isEmpty()
                                                             ? commandNames().join(QLatin1Char(' '))
                                                             : w.choices.join(QLatin1Char(' '))));
                break;
            case TWordKind::Text:
                break;
            }
            // Text words add no line at all.
            if (!args.isEmpty())
                s += QStringLiteral("complete -c vestrima-cli %1 %2\n").arg(when, args);
        }
    }
    return s;
}
