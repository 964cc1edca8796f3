/*
 * Builds the list of serial ports under COM names by merging the ports the user names with the
 * ttys the kernel lists under sysfs. User entries come from the settings group Ports and from the
 * VESTRIMA_PORTS environment variable, whose entry replaces a stored one of the same number. ports
 * then gives each remaining tty, in ttyS, ttyUSB, ttyACM order, the lowest COM number still free.
 * Each entry carries a description from the USB product string or the driver, and devicePath and
 * addNetworkPort look names up in, or add to, that same list. Both roots are constructor
 * arguments, so the lookup can run against any directory tree.
 */
#include "link/port_directory.h"

#include "link/errors.h"
#include "link/network_port_name.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSettings>
#include <algorithm>
#include <set>

namespace {

// Reads at most 4096 bytes of the first line. A file that cannot be opened yields an empty string.
QString readFirstLine(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readLine(4096)).trimmed();
}

// The same device under two names (a by-id link and /dev/ttyUSB0) counts once.
QString canonicalOrSelf(const QString& path) {
    // canonicalFilePath is empty for a path that does not exist, and then the path itself serves
    // as the key.
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? path : canonical;
}

// Maps a kernel driver name to a label. An empty or unlisted driver gets the generic "Serial
// Port".
QString driverLabel(const QString& driver) {
    static const std::pair<const char*, const char*> labels[] = {
        {"ftdi_sio", "USB Serial Port"},
        {"cp210x", "CP210x USB to UART Bridge"},
        {"pl2303", "Prolific USB-to-Serial Comm Port"},
        {"cdc_acm", "USB Serial Device"},
        {"serial8250", "Communications Port"},
    };
    for (const auto& [name, label] : labels)
        if (driver == QLatin1String(name))
            return QString::fromLatin1(label);
    return QStringLiteral("Serial Port");
}

// Sort key of a tty name: ttyS, ttyUSB, ttyACM, then any other kind, numbers in natural order.
struct TTtyKey {
    // 0 for ttyS, 1 for ttyUSB, 2 for ttyACM, 3 for any other prefix.
    int group;
    QString prefix;
    // The trailing digits as a number, or -1 when the name ends in none.
    long long number;
    // Compares the group first, then the prefix as text, then the number. So ttyUSB2 sorts before
    // ttyUSB10, where plain text order would put it after.
    bool operator<(const TTtyKey& o) const {
        if (group != o.group)
            return group < o.group;
        if (prefix != o.prefix)
            return prefix < o.prefix;
        return number < o.number;
    }
};

TTtyKey ttyKey(const QString& name) {
    // The lazy prefix leaves every trailing digit to the number, so ttyUSB10 splits into ttyUSB
    // and 10. A name with no trailing digit keeps its whole text as prefix with number -1, so it
    // sorts before the numbered names of that prefix.
    static const QRegularExpression pattern(QStringLiteral("^(.*?)(\\d+)$"));
    const auto match = pattern.match(name);
    const QString prefix = match.hasMatch() ? match.captured(1) : name;
    const long long number = match.hasMatch() ? match.captured(2).toLongLong() : -1;
    int group = 3;
    if (prefix == QLatin1String("ttyS"))
        group = 0;
    else if (prefix == QLatin1String("ttyUSB"))
        group = 1;
    else if (prefix == QLatin1String("ttyACM"))
        group = 2;
    return {group, prefix, number};
}

} // namespace

TPortDirectory::TPortDirectory(QString sysfsRoot_, QString devRoot_)
    : sysfsRoot(std::move(sysfsRoot_)), devRoot(std::move(devRoot_)) {}

TPortDirectory::TPortDirectory() : TPortDirectory(QStringLiteral("/sys")) {}

TPortEntry TPortDirectory::entry(const QString& name, const QString& ttyName,
                                 const QString& path) const {
    if (looksLikeNetworkPort(path)) {
        const bool raw = path.startsWith(QLatin1String("socket:"), Qt::CaseInsensitive);
        return {name,
                (raw ? QStringLiteral("Raw TCP Port") : QStringLiteral("RFC 2217 Port")) +
                    QStringLiteral(" (") + path + QLatin1Char(')'),
                path,
                {},
                {}};
    }
    // The by-id path is looked up only when usbAdapterOf found a USB adapter; for other devices
    // byIdPath stays empty.
    TPortEntry e{name,
                 describe(ttyName) + QStringLiteral(" (") + path + QLatin1Char(')'),
                 path,
                 usbAdapterOf(sysfsRoot, ttyName),
                 {}};
    if (e.usb.isUsb())
        e.byIdPath = serialByIdPath(devRoot, ttyName);
    return e;
}

int TPortDirectory::comNumber(const QString& name) {
    // One to nine digits keep toInt within int, and "com7" matches too, giving 7. No match and
    // COM0 both give 0, which the callers here read as "not a COM name".
    static const QRegularExpression pattern(QStringLiteral("^COM(\\d{1,9})$"),
                                            QRegularExpression::CaseInsensitiveOption);
    const auto match = pattern.match(name);
    return match.hasMatch() ? match.captured(1).toInt() : 0;
}

QString TPortDirectory::portNameProblem(const QString& text) {
    // A network name must parse. A COM name or any absolute path is accepted without checking that
    // such a port exists, and empty text means the name is acceptable.
    if (looksLikeNetworkPort(text)) {
        QString problem;
        if (!parseNetworkPort(text, &problem))
            return problem;
        return {};
    }
    if (comNumber(text) != 0 || text.startsWith(QLatin1Char('/')))
        return {};
    return QStringLiteral(
        "a port is COM<n>, a device path, rfc2217://HOST:PORT or socket://HOST:PORT");
}

std::vector<std::pair<QString, QString>> TPortDirectory::parseEntries(const QString& text,
                                                                      QStringList* refused) {
    std::vector<std::pair<QString, QString>> entries;
    // When refused is null, a bad item is dropped without a message.
    auto refuse = [&](const QString& item, const QString& why) {
        if (refused)
            *refused << QStringLiteral("\"%1\": %2").arg(item.trimmed(), why);
    };
    // Items are separated by ';' and items of blanks only are skipped. Duplicate names are all
    // kept here; userEntries keeps the first of each.
    for (const QString& item : text.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        if (item.trimmed().isEmpty())
            continue;
        const qsizetype eq = item.indexOf(QLatin1Char('='));
        if (eq < 0) {
            refuse(item, QStringLiteral("an entry is COM<n>=<device path or network port>"));
            continue;
        }
        const int number = comNumber(item.left(eq).trimmed());
        // The path is the text after the first '=', so a path may itself contain '='.
        QString path = item.mid(eq + 1).trimmed();
        if (number == 0) {
            refuse(item, QStringLiteral("\"%1\" is no COM name (COM1, COM2, ...)")
                             .arg(item.left(eq).trimmed()));
            continue;
        }
        if (looksLikeNetworkPort(path)) {
            QString problem;
            const std::optional<TNetworkPortName> network = parseNetworkPort(path, &problem);
            if (!network) {
                refuse(item, problem);
                continue;
            }
            // The stored path is the parsed name written back by text(), the same form
            // addNetworkPort compares against.
            path = network->text();
        } else if (!path.startsWith(QLatin1Char('/'))) {
            // Only absolute device paths: a relative one would depend on the working folder.
            refuse(item, QStringLiteral("a device path begins with \"/\""));
            continue;
        }
        // The name is rebuilt from the number, so "com03" is listed as COM3.
        entries.emplace_back(QStringLiteral("COM%1").arg(number), path);
    }
    return entries;
}

QString TPortDirectory::addNetworkPort(const QString& text) const {
    QString problem;
    const std::optional<TNetworkPortName> network =
        looksLikeNetworkPort(text) ? parseNetworkPort(text, &problem) : std::nullopt;
    if (!network)
        throw TError(QStringLiteral("\"%1\" is not a network port: %2")
                         .arg(text.trimmed(), problem.isEmpty()
                                                  ? QStringLiteral("a network port is "
                                                                   "rfc2217://HOST:PORT or "
                                                                   "socket://HOST:PORT")
                                                  : problem));
    const QString written = network->text();
    std::set<int> taken;
    // A network port already listed returns its existing name, so adding one twice stores nothing
    // new. The numbers of all listed ports, system ttys included, count as taken.
    for (const TPortEntry& entry : ports()) {
        if (entry.devicePath == written)
            return entry.name;
        taken.insert(comNumber(entry.name));
    }
    // The lowest free number wins: with COM1, COM2 and COM4 taken, the new port is COM3.
    int number = 1;
    while (taken.contains(number))
        ++number;
    const QString name = QStringLiteral("COM%1").arg(number);
    QSettings settings(QStringLiteral("Tarvik"), QStringLiteral("Vestrima"));
    settings.setValue(QStringLiteral("Ports/") + name, written);
    // sync writes at once, so a write failure shows in status here rather than at some later save.
    settings.sync();
    if (settings.status() != QSettings::NoError)
        throw TError(QStringLiteral("%1 could not be kept: the settings file cannot be written")
                         .arg(written));
    return name;
}

QStringList TPortDirectory::refusedEntries() const {
    QStringList refused;
    QStringList stored;
    {
        QSettings settings(QStringLiteral("Tarvik"), QStringLiteral("Vestrima"));
        settings.beginGroup(QStringLiteral("Ports"));
        for (const QString& key : settings.childKeys())
            stored << key + QLatin1Char('=') + settings.value(key).toString();
    }
    QStringList fromSettings;
    // Each stored key is parsed on its own, so every refusal message refers to a single key.
    for (const QString& item : stored)
        parseEntries(item, &fromSettings);
    for (const QString& text : fromSettings)
        refused << QStringLiteral("settings group Ports: ") + text;
    QStringList fromEnvironment;
    parseEntries(QString::fromLocal8Bit(qgetenv("VESTRIMA_PORTS")), &fromEnvironment);
    for (const QString& text : fromEnvironment)
        refused << QStringLiteral("VESTRIMA_PORTS: ") + text;
    return refused;
}

std::vector<TPortEntry> TPortDirectory::userEntries() const {
    std::vector<std::pair<QString, QString>> stored;
    {
        QSettings settings(QStringLiteral("Tarvik"), QStringLiteral("Vestrima"));
        settings.beginGroup(QStringLiteral("Ports"));
        QStringList text;
        for (const QString& key : settings.childKeys())
            text << key + QLatin1Char('=') + settings.value(key).toString();
        // The keys are joined into one text so that stored entries and the environment pass
        // through the same parser.
        stored = parseEntries(text.join(QLatin1Char(';')));
        // The settings store keeps no order of its own; list them by number.
        std::stable_sort(stored.begin(), stored.end(), [](const auto& a, const auto& b) {
            return comNumber(a.first) < comNumber(b.first);
        });
    }
    const auto fromEnvironment = parseEntries(QString::fromLocal8Bit(qgetenv("VESTRIMA_PORTS")));

    // The environment is the more specific source (a script, a test, the demo): a name it
    // gives replaces the stored one. Within one source the first entry of a name counts.
    std::set<int> environmentNumbers;
    // Any number the environment uses suppresses the stored entry of that number, whatever its
    // place in either list.
    for (const auto& entry : fromEnvironment)
        environmentNumbers.insert(comNumber(entry.first));
    std::set<int> taken;
    std::vector<TPortEntry> entries;
    auto add = [&](const std::pair<QString, QString>& entry) {
        // A second entry of a number already added is skipped, which keeps the first of each name
        // within a source.
        if (!taken.insert(comNumber(entry.first)).second)
            return;
        // A by-id link resolves to the adapter's tty of the moment.
        const QString ttyName = looksLikeNetworkPort(entry.second)
                                    ? QString()
                                    : QFileInfo(canonicalOrSelf(entry.second)).fileName();
        // A network port passes an empty tty name, which entry does not use for it.
        entries.push_back(this->entry(entry.first, ttyName, entry.second));
    };
    for (const auto& entry : stored)
        if (!environmentNumbers.contains(comNumber(entry.first)))
            add(entry);
    for (const auto& entry : fromEnvironment)
        add(entry);
    return entries;
}

QString TPortDirectory::describe(const QString& ttyName) const {
    const QString entry = sysfsRoot + QStringLiteral("/class/tty/") + ttyName;
    const QString device = QFileInfo(entry + QStringLiteral("/device")).canonicalFilePath();
    // An empty tty name, or a tty whose device link does not resolve, gets the generic label.
    if (ttyName.isEmpty() || device.isEmpty())
        return driverLabel({});
    // The USB product string sits on the USB device, some levels above the tty's device.
    const QString root = QFileInfo(sysfsRoot).canonicalFilePath();
    QDir dir(device);
    // Climbs at most 16 levels, stopping at the sysfs root or as soon as the path leaves it, so no
    // product file outside the tree is read. The first non-empty product string wins, and an empty
    // root skips the walk.
    for (int level = 0; level < 16 && !root.isEmpty(); ++level) {
        const QString path = dir.absolutePath();
        if (path == root || !path.startsWith(root + QLatin1Char('/')))
            break;
        const QString product = readUsbString(dir.filePath(QStringLiteral("product")));
        if (!product.isEmpty())
            return product;
        if (!dir.cdUp())
            break;
    }
    // Without a product string, the driver is the file name of the device's driver link target,
    // e.g. ftdi_sio.
    const QString driver =
        QFileInfo(QFileInfo(device + QStringLiteral("/driver")).canonicalFilePath()).fileName();
    return driverLabel(driver);
}

std::vector<TPortEntry> TPortDirectory::ports(bool* systemListed) const {
    // User entries come first. Their numbers are reserved, and their devices are recorded by
    // canonical path so that a tty they already cover is skipped.
    std::vector<TPortEntry> entries = userEntries();
    std::set<int> taken;
    std::set<QString> userDevices;
    for (const TPortEntry& entry : entries) {
        taken.insert(comNumber(entry.name));
        if (!looksLikeNetworkPort(entry.devicePath))
            userDevices.insert(canonicalOrSelf(entry.devicePath));
    }

    const QDir classDir(sysfsRoot + QStringLiteral("/class/tty"));
    const bool readable = classDir.exists() && classDir.isReadable();
    // systemListed tells the caller whether the kernel's ttys could be listed at all; when they
    // could not, only user entries come back.
    if (systemListed)
        *systemListed = readable;
    if (!readable)
        return entries;

    std::vector<std::pair<TTtyKey, QString>> ttys;
    for (const QString& name :
         classDir.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::System)) {
        const QString entry = classDir.filePath(name);
        // Virtual terminals and pseudo-terminals have no device behind them.
        if (!QFileInfo::exists(entry + QStringLiteral("/device")))
            continue;
        // Serial-core ports the kernel reserves without finding a UART report type 0 (unknown).
        const QString type = readFirstLine(entry + QStringLiteral("/type"));
        if (type == QLatin1String("0"))
            continue;
        ttys.emplace_back(ttyKey(name), name);
    }
    std::sort(ttys.begin(), ttys.end());

    // next only grows, so each tty takes the lowest number that no user entry and no earlier tty
    // holds. With user entries COM1 and COM3, the ttys become COM2, COM4, COM5 and so on.
    int next = 1;
    for (const auto& [key, name] : ttys) {
        const QString path = devRoot + QLatin1Char('/') + name;
        // A device the user already named is listed once, under the user's name.
        if (userDevices.contains(canonicalOrSelf(path)))
            continue;
        while (taken.contains(next))
            ++next;
        taken.insert(next);
        entries.push_back(entry(QStringLiteral("COM%1").arg(next), name, path));
    }
    return entries;
}

QString TPortDirectory::devicePath(const QString& comName) const {
    // A name that is no COM name has no path.
    const int number = comNumber(comName);
    if (number == 0)
        return {};
    // User entries come first and never depend on the devices present: no sysfs walk for them.
    for (const TPortEntry& entry : userEntries())
        if (comNumber(entry.name) == number)
            return entry.devicePath;
    // Only numbers that no user entry holds reach the full listing, which also walks sysfs. A
    // number that nothing holds gives an empty path.
    for (const TPortEntry& entry : ports())
        if (comNumber(entry.name) == number)
            return entry.devicePath;
    return {};
}
