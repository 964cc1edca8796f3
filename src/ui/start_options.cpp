/*
 * Reads the first argument after the program name from the test override when one is set,
 * otherwise from QCoreApplication; with no argument, value(1) gives an empty string.
 */
#include "ui/start_options.h"

#include <QCoreApplication>
#include <optional>

namespace {
std::optional<QStringList>& overridden() {
    static std::optional<QStringList> arguments;
    return arguments;
}
} // namespace

QString firstArgument() {
    const QStringList arguments = overridden() ? *overridden() : QCoreApplication::arguments();
    return arguments.value(1);
}

void setProgramArguments(const QStringList& arguments) {
    overridden() = arguments;
}
