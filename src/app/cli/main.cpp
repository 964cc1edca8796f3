#include "app/cli/cli.h"
#include "link/reply_timeout.h"

#include <QCoreApplication>
#include <cerrno>
#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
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
