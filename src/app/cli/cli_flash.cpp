#include "app/cli/cli_flash.h"

#include "app/cli/cli.h"
#include "firmware/fw_update.h"
#include "i18n/language_setting.h"
#include "i18n/translator.h"
#include "link/comm_thread.h"
#include "link/errors.h"
#include "link/sleeper.h"
#include "session/instrument_session.h"

#include <QFileInfo>

namespace {

const char* const usageText = "usage: vestrima-cli flash PORT PACKAGE [--yes]";

// Prints the procedure's instructions in the user's language and waits for Enter unless the
// user said --yes up front.
class TConsoleFeedback : public TFwUpdateFeedback {
public:
    TConsoleFeedback(QTextStream& out_, QTextStream* in_, bool ask_)
        : out(out_), in(in_), ask(ask_) {}

    void showMessage(const QString& key, const QString& captionKey) override {
        const QString caption = text(captionKey);
        out << Qt::endl;
        if (!caption.isEmpty())
            out << "== " << caption << " ==" << Qt::endl;
        out << text(key) << Qt::endl;
        if (ask && in) {
            out << "[Enter] " << Qt::flush;
            in->readLine();
        }
    }
    void setStatus(const QString& key) override { out << text(key) << Qt::endl; }
    void setProgress(int position) override { progress = position; }
    void stepProgress() override {
        // 50 steps of 2 make the bar's 100; a line every tenth keeps a log readable.
        progress += 2;
        if (progress % 20 == 0)
            out << "progress " << progress << "%" << Qt::endl;
    }

private:
    static QString text(const QString& key) {
        const QString t = TTranslator::instance().message(key);
        return t.isEmpty() ? key : t;
    }
    QTextStream& out;
    QTextStream* in;
    bool ask;
    int progress = 0;
};

} // namespace

int runFlashCommand(const QStringList& args, QTextStream& out, QTextStream& err,
                    const TFlashOptions& options) {
    QStringList words;
    bool yes = false;
    for (const QString& a : args) {
        if (a == QLatin1String("--yes")) {
            yes = true;
        } else if (a.startsWith(QLatin1String("--"))) {
            err << "vestrima-cli: flash does not take " << a << Qt::endl << usageText << Qt::endl;
            return CliUsage;
        } else {
            words << a;
        }
    }
    if (words.size() != 2) {
        err << "vestrima-cli: " << usageText << Qt::endl;
        return CliUsage;
    }
    const QString port = words[0];
    const QString package = words[1];

    TTranslator& translator = TTranslator::instance();
    if (!options.languageFolder.isEmpty())
        translator.setSearchFolders({options.languageFolder});
    translator.open(readLanguage());

    TSessionOptions sessionOptions;
    sessionOptions.readTimeoutMs = options.readTimeoutMs;
    sessionOptions.openTimeoutMs = options.openTimeoutMs;
    sessionOptions.directory = options.directory;
    TInstrumentSession session(sessionOptions);
    try {
        session.connect(port);
    } catch (const TError& e) {
        err << "vestrima-cli: " << e.message() << Qt::endl;
        return CliCommunication;
    }
    // The model on the port decides which packages fit; no answer, or a model this program does
    // not know, means a forced update.
    const std::optional<std::uint32_t> code = session.thread().identify();
    const TModelRow* model = code ? modelByIdentCode(*code) : nullptr;
    out << port << ": "
        << (model ? QString::fromLatin1(model->name)
                  : QStringLiteral("no instrument answered, forced update"))
        << Qt::endl;

    TCommThread& thread = session.thread();
    TSleeper& sleeper = options.sleeper ? *options.sleeper : systemSleeper();
    TFwUpdateProcedure procedure(thread, model ? model->kind : TModelKind::NotSet, sleeper);
    if (!options.programFolder.isEmpty())
        procedure.setProgramFolder(options.programFolder);

    using Choice = TFwUpdateProcedure::Choice;
    Choice choice;
    try {
        choice = procedure.choosePackage(package);
    } catch (const TError& e) {
        err << "vestrima-cli: " << e.message() << Qt::endl;
        return CliFile;
    }
    const auto refuse = [&](const QString& key, const QString& why) {
        removeFolder(procedure.tempFolder());
        const QString text = translator.message(key);
        err << "vestrima-cli: " << package << ": " << why;
        if (!text.isEmpty())
            err << " (" << text << ")";
        err << Qt::endl;
        return CliFile;
    };
    switch (choice) {
    case Choice::MissingMembers:
        return refuse(QStringLiteral("MSG_FW_ERROR"),
                      QStringLiteral("holds neither update.cfg nor fw.hex"));
    case Choice::BadCommand:
        return refuse(QStringLiteral("MSG_FW_ERROR"),
                      QStringLiteral("the flash command of update.cfg is not usable"));
    case Choice::WrongDevice:
        return refuse(
            QStringLiteral("MSG_FW_DEVICE"),
            QStringLiteral("is made for another model (Device=%1)").arg(procedure.info().device));
    case Choice::Accepted:
    case Choice::Forced:
        break;
    }
    out << "package " << QFileInfo(package).fileName() << ": version "
        << (procedure.info().version.isEmpty() ? QStringLiteral("?") : procedure.info().version)
        << Qt::endl;

    QTextStream stdinStream(stdin);
    TConsoleFeedback feedback(out, options.in ? options.in : &stdinStream, !yes);
    procedure.enterLoader(feedback);
    const auto result = procedure.flash(feedback);
    if (result != TFwUpdateProcedure::FlashResult::Done) {
        removeFolder(procedure.tempFolder());
        err << "vestrima-cli: " << package << ": the flash tool " << procedure.toolPath()
            << " and the image are both missing" << Qt::endl;
        return CliFile;
    }
    return CliOk;
}
