#pragma once

#include <QString>
#include <stdexcept>

// An operation that fails raises a TError carrying the text the user sees.
class TError : public std::runtime_error {
public:
    explicit TError(const QString& message)
        : std::runtime_error(message.toStdString()), text(message) {}
    const QString& message() const noexcept { return text; }

private:
    QString text;
};
