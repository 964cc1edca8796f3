// Writes the manual page and the shell completions of vestrima-cli from its command table:
// make-cli-docs VERSION FOLDER.
#include "app/cli/cli_commands.h"

#include <QDir>
#include <QSaveFile>

#include <cstdio>

namespace {

// Writes text as UTF-8 through QSaveFile, which replaces the file at path only on commit, so a
// failed write leaves any earlier file there as it was; it returns false after one stderr line
// naming the path and the error.
bool write(const QString& path, const QString& text) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(text.toUtf8()) < 0 || !file.commit()) {
        std::fprintf(stderr, "make-cli-docs: %s: %s\n", qPrintable(path),
                     qPrintable(file.errorString()));
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    // The version and the folder are both required: a wrong argument count exits with 2.
    if (argc != 3) {
        std::fputs("usage: make-cli-docs VERSION FOLDER\n", stderr);
        return 2;
    }
    const QString version = QString::fromLocal8Bit(argv[1]);
    const QDir folder(QString::fromLocal8Bit(argv[2]));
    // mkpath also succeeds when the folder already exists; status 1 when it cannot be made.
    if (!QDir().mkpath(folder.path())) {
        std::fprintf(stderr, "make-cli-docs: cannot create %s\n", argv[2]);
        return 1;
    }
    // The && chain stops at the first file that fails, so the files after it are not written.
    const bool ok =
        write(folder.filePath(QStringLiteral("vestrima-cli.1")), cliManPage(version)) &&
        write(folder.filePath(QStringLiteral("vestrima-cli.bash")), cliBashCompletion()) &&
        write(folder.filePath(QStringLiteral("_vestrima-cli")), cliZshCompletion()) &&
        write(folder.filePath(QStringLiteral("vestrima-cli.fish")), cliFishCompletion());
    return ok ? 0 : 1;
}
