#include "link/network_port_name.h"

#include <QRegularExpression>
#include <arpa/inet.h>

namespace {

const QString Form = QStringLiteral("rfc2217://HOST:PORT or socket://HOST:PORT");

std::optional<TNetworkPortName> refuse(QString* problem, const QString& why) {
    if (problem)
        *problem = why;
    return std::nullopt;
}

// A host name as DNS writes it: labels of letters, digits and hyphens, separated by dots.
bool isHostName(const QString& host) {
    static const QRegularExpression pattern(QStringLiteral(
        "^[A-Za-z0-9](?:[A-Za-z0-9-]{0,61}[A-Za-z0-9])?(?:\\.[A-Za-z0-9](?:[A-Za-z0-9-]{0,61}"
        "[A-Za-z0-9])?)*\\.?$"));
    // The pattern caps each label at 63 characters and allows one trailing dot; the length check
    // caps the whole name at 253.
    return host.size() <= 253 && pattern.match(host).hasMatch();
}

} // namespace

QString TNetworkPortName::text() const {
    const QString scheme =
        protocol == Protocol::Rfc2217 ? QStringLiteral("rfc2217") : QStringLiteral("socket");
    const QString shownHost =
        host.contains(QLatin1Char(':')) ? QLatin1Char('[') + host + QLatin1Char(']') : host;
    return QStringLiteral("%1://%2:%3").arg(scheme, shownHost).arg(port);
}

bool looksLikeNetworkPort(const QString& text) {
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*://"));
    return pattern.match(text.trimmed()).hasMatch();
}

std::optional<TNetworkPortName> parseNetworkPort(const QString& given, QString* problem) {
    const QString text = given.trimmed();
    const qsizetype schemeEnd = text.indexOf(QStringLiteral("://"));
    // A value of 0 means an empty scheme, as in "://host:1", and is refused like a missing "://".
    if (schemeEnd <= 0)
        return refuse(problem, QStringLiteral("not a network port (%1)").arg(Form));
    TNetworkPortName name;
    const QString scheme = text.left(schemeEnd).toLower();
    if (scheme == QLatin1String("rfc2217"))
        name.protocol = TNetworkPortName::Protocol::Rfc2217;
    else if (scheme == QLatin1String("socket"))
        name.protocol = TNetworkPortName::Protocol::Raw;
    else
        return refuse(problem, QStringLiteral("unknown protocol \"%1\" (%2)").arg(scheme, Form));

    QString rest = text.mid(schemeEnd + 3);
    // Options after the address (pyserial's "?ign_set_control", a path) are not ours to guess.
    if (rest.contains(QLatin1Char('/')) || rest.contains(QLatin1Char('?')) ||
        rest.contains(QLatin1Char('@')) || rest.contains(QLatin1Char('#')))
        return refuse(problem,
                      QStringLiteral("only a host and a TCP port may follow \"%1://\" (%2)")
                          .arg(scheme, Form));
    QString host;
    QString portText;
    if (rest.startsWith(QLatin1Char('['))) {
        const qsizetype close = rest.indexOf(QLatin1Char(']'));
        if (close < 0)
            return refuse(problem, QStringLiteral("the IPv6 address lacks its closing \"]\""));
        host = rest.mid(1, close - 1);
        const QString after = rest.mid(close + 1);
        if (!after.startsWith(QLatin1Char(':')))
            return refuse(problem, QStringLiteral("the TCP port is missing (%1)").arg(Form));
        portText = after.mid(1);
        in6_addr address{};
        // inet_pton returns 1 only for a valid address; both 0 and -1 are refused.
        if (::inet_pton(AF_INET6, host.toLatin1().constData(), &address) != 1)
            return refuse(problem, QStringLiteral("\"%1\" is not an IPv6 address").arg(host));
    } else {
        // The last colon splits "bench-7:4001" into host "bench-7" and port "4001". If the host
        // still holds a colon, it is an IPv6 address without brackets.
        const qsizetype colon = rest.lastIndexOf(QLatin1Char(':'));
        if (colon < 0)
            return refuse(problem, QStringLiteral("the TCP port is missing (%1)").arg(Form));
        host = rest.left(colon);
        portText = rest.mid(colon + 1);
        if (host.contains(QLatin1Char(':')))
            return refuse(problem, QStringLiteral("an IPv6 address goes in brackets, e.g. "
                                                  "rfc2217://[::1]:4001"));
        if (host.isEmpty())
            return refuse(problem, QStringLiteral("the host is missing (%1)").arg(Form));
        if (!isHostName(host))
            return refuse(problem,
                          QStringLiteral("\"%1\" is not a host name or address").arg(host));
    }
    bool ok = false;
    const uint number = portText.toUInt(&ok);
    // The value must pass both toUInt and the pattern of one to five digits. "70000" passes both
    // checks but is then refused by the range check.
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,5}$"));
    if (portText.isEmpty())
        return refuse(problem, QStringLiteral("the TCP port is missing (%1)").arg(Form));
    if (!ok || !digits.match(portText).hasMatch() || number == 0 || number > 65535)
        return refuse(problem,
                      QStringLiteral("\"%1\" is not a TCP port (1 to 65535)").arg(portText));
    name.host = host;
    // number is at most 65535 at this point, so it fits the 16-bit port.
    name.port = static_cast<std::uint16_t>(number);
    return name;
}
