#include "app/cli/cli.h"
#include "link/reply_timeout.h"

#include <QCoreApplication>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    // A reader that goes away (| head) must not end the program in the middle of its work: a
    // write to the closed pipe fails instead, and the command ends its work in order and exits
    // with the output failure's status.
    std::signal(SIGPIPE, SIG_IGN);
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("vestrima-cli"));
    QTextStream out(stdout);
    QTextStream err(stderr);
    QStringList args = QCoreApplication::arguments();
    args.removeFirst();
    TCliOptions options;
    options.readTimeoutMs = replyTimeoutSetting();
    int status = runCli(args, out, err, options);
    // The last of the results may still wait in the C library's buffer; a full disk or a closed
    // pipe shows only now.
    if (out.status() == QTextStream::Ok && (std::fflush(stdout) != 0 || std::ferror(stdout))) {
        const int error = errno;
        err << "vestrima-cli: the output could not be written: "
            << QString::fromLocal8Bit(std::strerror(error)) << Qt::endl;
        if (status == CliOk || status == CliDifferences)
            status = CliFile;
    }
    err.flush();
    return status;
}
