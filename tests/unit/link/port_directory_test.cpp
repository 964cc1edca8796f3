// The port directory on a fake sysfs tree built in a temporary folder.
#include "link/port_directory.h"
#include "link/tarvik_client.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <vector>

namespace {

// A USB adapter: its tty under the interface of USB device usbDevice (below devices/),
// the descriptor files the kernel gives that device, the device node in the fake /dev and,
// when byId is given, the by-id link udev makes for it.
struct TAdapter {
    // Name of the tty both under class/tty and as the node in the fake dev directory; plug() also
    // uses it as the last part of the device link and as the target of the by-id link.
    const char* tty;
    // Path below devices/ of the USB device, such as "usb1/1-1"; plug() places the tty under that
    // device's interface "1-1:1.0", so the descriptor files sit one level above the interface.
    const char* usbDevice;
    // Written as a driver link to bus/drivers/<driver> from the tty's device directory.
    const char* driver;
    // Each file is written into the USB device directory with a trailing newline added, so the
    // content is given here without one.
    std::vector<std::pair<const char*, QByteArray>> descriptor; // file name, content
    // Null when udev would make no by-id link; plug() then makes none and the port's byIdPath
    // stays empty.
    const char* byId;
};

// Builds a fake sysfs tree under a temporary directory and lists it with TPortDirectory. Entries
// the user adds come from the settings group Ports and from VESTRIMA_PORTS, so both are emptied
// around every test to keep one test's entries out of the next.
class PortDirectory : public ::testing::Test {
protected:
    // Stored and environment entries are cleared before building anything, so a listing holds only
    // what this test adds.
    void SetUp() override {
        ASSERT_TRUE(tmp.isValid());
        root = tmp.path();
        clearStoredPorts();
        qputenv("VESTRIMA_PORTS", "");
    }
    // Clears the same entries again, so no Ports values stay in the settings store after the test.
    void TearDown() override {
        clearStoredPorts();
        qputenv("VESTRIMA_PORTS", "");
    }

    // Removes the whole Ports group, the group that refusedEntries() names as "settings group
    // Ports"; sync() writes the change out now, before the directory under test is built.
    static void clearStoredPorts() {
        QSettings settings(QStringLiteral("Tarvik"), QStringLiteral("Vestrima"));
        settings.remove(QStringLiteral("Ports"));
        settings.sync();
    }
    // Stores the entry under the key Ports/<name>, the form the directory reads back as a user
    // entry, for example Ports/COM3 = a by-id path.
    static void storePort(const QString& name, const QString& path) {
        QSettings settings(QStringLiteral("Tarvik"), QStringLiteral("Vestrima"));
        settings.setValue(QStringLiteral("Ports/") + name, path);
        settings.sync();
    }

    // Missing parent directories are made first; the file is closed when it goes out of scope,
    // which writes the content out.
    void write(const QString& relative, const QByteArray& content) {
        const QString path = root + QLatin1Char('/') + relative;
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    // Makes an absolute symbolic link and creates the target directory, so the link points at
    // something that exists.
    void link(const QString& relativeLink, const QString& relativeTarget) {
        const QString linkPath = root + QLatin1Char('/') + relativeLink;
        // Three UARTs share devices/platform/serial8250; only the first tty made for it creates
        // the device's driver link.
        if (QFileInfo(linkPath).isSymLink())
            return; // devices shared by several ports
        QDir().mkpath(QFileInfo(linkPath).path());
        QDir().mkpath(root + QLatin1Char('/') + relativeTarget);
        ASSERT_TRUE(QFile::link(root + QLatin1Char('/') + relativeTarget, linkPath));
    }

    // A tty as the kernel shows it: class/tty/<name>, its device link and the device's driver.
    void addTty(const QString& name, const QString& device, const QString& driver,
                const QByteArray& type = {}) {
        // The class/tty entry always exists; a tty with no device, like tty0 below, gets nothing
        // else and is not listed.
        QDir().mkpath(root + QStringLiteral("/class/tty/") + name);
        if (device.isEmpty())
            return;
        link(QStringLiteral("class/tty/%1/device").arg(name), device);
        if (!driver.isEmpty())
            link(device + QStringLiteral("/driver"), QStringLiteral("bus/drivers/") + driver);
        // The type file, when given, is written with a newline, as the kernel shows it.
        if (!type.isEmpty())
            write(QStringLiteral("class/tty/%1/type").arg(name), type + '\n');
    }

    // A machine with two real UARTs, a reserved one, USB adapters and CDC devices.
    void buildMachine() {
        // A tty with no device link; the expected listing leaves it out.
        addTty(QStringLiteral("tty0"), {}, {});
        addTty(QStringLiteral("ttyS0"), QStringLiteral("devices/platform/serial8250"),
               QStringLiteral("serial8250"), "4");
        // ttyS1 has type 0, the reserved UART, and does not appear in the listing while ttyS0 and
        // ttyS2, both type 4, do.
        addTty(QStringLiteral("ttyS1"), QStringLiteral("devices/platform/serial8250"),
               QStringLiteral("serial8250"), "0");
        // Made before ttyS2 but listed after it, as COM3 after ttyS2's COM2: ttys are ordered by
        // number, not by name. Its driver is "serial", which the listing describes as "Serial
        // Port" instead of "Communications Port".
        addTty(QStringLiteral("ttyS10"), QStringLiteral("devices/pci0/0000:00:16.3"),
               QStringLiteral("serial"), "4");
        addTty(QStringLiteral("ttyS2"), QStringLiteral("devices/platform/serial8250"),
               QStringLiteral("serial8250"), "4");
        // A USB serial tty sits in its own directory under the interface; the product file in the
        // USB device directory 1-1 gives its description.
        addTty(QStringLiteral("ttyUSB0"), QStringLiteral("devices/usb1/1-1/1-1:1.0/ttyUSB0"),
               QStringLiteral("ftdi_sio"));
        write(QStringLiteral("devices/usb1/1-1/product"), "FT232R USB UART\n");
        // With no product file the description comes from the driver, here "CP210x USB to UART
        // Bridge".
        addTty(QStringLiteral("ttyUSB1"), QStringLiteral("devices/usb1/1-2/1-2:1.0/ttyUSB1"),
               QStringLiteral("cp210x"));
        // A CDC tty's device link points straight at the interface; with no product file it is
        // described as "USB Serial Device", and it is listed after ttyACM2 although made first.
        addTty(QStringLiteral("ttyACM10"), QStringLiteral("devices/usb2/2-1/2-1:1.0"),
               QStringLiteral("cdc_acm"));
        addTty(QStringLiteral("ttyACM2"), QStringLiteral("devices/usb2/2-2/2-2:1.0"),
               QStringLiteral("cdc_acm"));
        write(QStringLiteral("devices/usb2/2-2/product"), "Nucleo\n");
        addTty(QStringLiteral("ttyUSB3"), QStringLiteral("devices/usb3/3-1/3-1:1.0/ttyUSB3"),
               QStringLiteral("pl2303"));
    }

    // Adds a USB adapter as the kernel and udev would show it. For usbDevice
    // "pci0000:00/0000:00:14.0/usb1/1-1" and tty ttyUSB0 the device becomes
    // devices/pci0000:00/0000:00:14.0/usb1/1-1/1-1:1.0/ttyUSB0.
    void plug(const TAdapter& a) {
        const QString tty = QString::fromLatin1(a.tty);
        const QString usb = QStringLiteral("devices/") + QString::fromLatin1(a.usbDevice);
        const QString device =
            usb + QStringLiteral("/") + QFileInfo(usb).fileName() + QStringLiteral(":1.0/") + tty;
        // link() keeps an existing link, so the tty's old entry is removed first; otherwise a
        // replug would keep the device link of the adapter that had the tty before.
        QDir(root + QStringLiteral("/class/tty/") + tty).removeRecursively();
        addTty(tty, device, QString::fromLatin1(a.driver));
        for (const auto& [name, content] : a.descriptor)
            write(usb + QLatin1Char('/') + QString::fromLatin1(name), content + '\n');
        // An empty file stands in for the device node in the fake dev directory.
        write(QStringLiteral("dev/") + tty, {});
        if (a.byId) {
            // Any old link of this name is removed, so a replug points it at the new tty; the
            // relative target "../../ttyUSB0" from dev/serial/by-id resolves to dev/ttyUSB0.
            const QString linkPath = devRoot() + QStringLiteral("/serial/by-id/") + a.byId;
            QFile::remove(linkPath);
            QDir().mkpath(QFileInfo(linkPath).path());
            ASSERT_TRUE(QFile::link(QStringLiteral("../../") + tty, linkPath));
        }
    }
    // Tests that pass this to TPortDirectory get device paths below it; the others expect plain
    // /dev paths.
    QString devRoot() const { return root + QStringLiteral("/dev"); }

    // Flattens each entry to name, description and device path, so a whole listing compares in one
    // EXPECT_EQ.
    std::vector<std::tuple<QString, QString, QString>> list() const {
        std::vector<std::tuple<QString, QString, QString>> out;
        for (const TPortEntry& e : TPortDirectory(root).ports())
            out.emplace_back(e.name, e.description, e.devicePath);
        return out;
    }

    QTemporaryDir tmp;
    QString root;
};

using Entries = std::vector<std::tuple<QString, QString, QString>>;
// A macro, since QStringLiteral takes only string literals.
#define E(n, d, p) std::make_tuple(QStringLiteral(n), QStringLiteral(d), QStringLiteral(p))

// System devices get COM numbers from 1 up in listing order: UARTs, then USB serial adapters, then
// CDC devices.
TEST_F(PortDirectory, presentDevicesInKernelOrderWithDescriptions) {
    buildMachine();
    EXPECT_EQ(list(),
              (Entries{
                  E("COM1", "Communications Port (/dev/ttyS0)", "/dev/ttyS0"),
                  E("COM2", "Communications Port (/dev/ttyS2)", "/dev/ttyS2"),
                  E("COM3", "Serial Port (/dev/ttyS10)", "/dev/ttyS10"),
                  E("COM4", "FT232R USB UART (/dev/ttyUSB0)", "/dev/ttyUSB0"),
                  E("COM5", "CP210x USB to UART Bridge (/dev/ttyUSB1)", "/dev/ttyUSB1"),
                  E("COM6", "Prolific USB-to-Serial Comm Port (/dev/ttyUSB3)", "/dev/ttyUSB3"),
                  E("COM7", "Nucleo (/dev/ttyACM2)", "/dev/ttyACM2"),
                  E("COM8", "USB Serial Device (/dev/ttyACM10)", "/dev/ttyACM10"),
              }));
}

// User entries come first in the order of their numbers; system devices then take the numbers no
// user entry has. Here COM2, COM4, COM9 and COM12 are taken, so the seven remaining devices get
// COM1, COM3, COM5 to COM8 and COM10.
TEST_F(PortDirectory, userEntriesComeFirstAndKeepTheirNumbers) {
    buildMachine();
    storePort(QStringLiteral("COM2"), QStringLiteral("/dev/serial/by-id/usb-x"));
    storePort(QStringLiteral("COM9"), QStringLiteral("/dev/pts/1"));
    // The environment replaces a stored name (COM9); a device it names is listed once.
    qputenv("VESTRIMA_PORTS", "COM4=/dev/pts/4; COM9=/dev/pts/9 ;COM12=/dev/ttyUSB0");
    // Spaces around an environment entry, as in " COM9=/dev/pts/9 ", are not part of the name or
    // path.
    const Entries ports = list();
    ASSERT_GE(ports.size(), 5u);
    EXPECT_EQ(Entries(ports.begin(), ports.begin() + 5),
              (Entries{
                  E("COM2", "Serial Port (/dev/serial/by-id/usb-x)", "/dev/serial/by-id/usb-x"),
                  E("COM4", "Serial Port (/dev/pts/4)", "/dev/pts/4"),
                  E("COM9", "Serial Port (/dev/pts/9)", "/dev/pts/9"),
                  E("COM12", "FT232R USB UART (/dev/ttyUSB0)", "/dev/ttyUSB0"),
                  E("COM1", "Communications Port (/dev/ttyS0)", "/dev/ttyS0"),
              }));
    QStringList names;
    QStringList paths;
    for (const auto& entry : ports) {
        names << std::get<0>(entry);
        paths << std::get<2>(entry);
    }
    EXPECT_EQ(names, QStringList({"COM2", "COM4", "COM9", "COM12", "COM1", "COM3", "COM5", "COM6",
                                  "COM7", "COM8", "COM10"}));
    // ttyUSB0 is listed only as COM12, with the description sysfs gives it instead of "Serial
    // Port".
    EXPECT_EQ(paths.count(QStringLiteral("/dev/ttyUSB0")), 1);
}

// Of the fourteen pieces, the empty one between ";;" is skipped without a word; the other eight
// that fail, from "garbage" to COM32, are each refused, which is why the count is 8 and "garbage"
// is the first.
TEST_F(PortDirectory, environmentEntriesParseAndBadOnesAreLeftOutWithTheirReason) {
    QStringList refused;
    const auto entries = TPortDirectory::parseEntries(
        QStringLiteral(
            "COM3=/dev/pts/4;;garbage;COM0=/dev/x;LPT1=/dev/lp0;COM5=relative/path;COM6=;"
            "com12 = /dev/pts/7;COM7x=/dev/y;=/dev/z;COM0013=/dev/pts/13;"
            "COM30=RFC2217://bench-7:4001;COM31=socket://[::1]:23;COM32=rfc2217://bench-7"),
        &refused);
    // A lower-case name with spaces around "=" is accepted as COM12, leading zeros are dropped
    // (COM0013 becomes COM13) and the scheme is lower-cased; a relative path, an empty path and
    // COM0 are refused.
    const std::vector<std::pair<QString, QString>> expected = {
        {QStringLiteral("COM3"), QStringLiteral("/dev/pts/4")},
        {QStringLiteral("COM12"), QStringLiteral("/dev/pts/7")},
        {QStringLiteral("COM13"), QStringLiteral("/dev/pts/13")},
        {QStringLiteral("COM30"), QStringLiteral("rfc2217://bench-7:4001")},
        {QStringLiteral("COM31"), QStringLiteral("socket://[::1]:23")},
    };
    EXPECT_EQ(entries, expected);
    // Every entry left out is said, with what is wrong with it.
    ASSERT_EQ(refused.size(), 8) << refused.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(refused.last().startsWith(QStringLiteral("\"COM32=rfc2217://bench-7\": the TCP "
                                                         "port is missing")))
        << refused.last().toStdString();
    EXPECT_TRUE(refused[0].startsWith(QStringLiteral("\"garbage\"")));
}

// Network URLs stored or given in the environment are listed like device paths; the stored COM21
// has no TCP port and is refused, so only COM20 and COM30 come before the system devices.
TEST_F(PortDirectory, networkPortsAreListedUnderTheirComNames) {
    buildMachine();
    storePort(QStringLiteral("COM20"), QStringLiteral("socket://rack1:4002"));
    storePort(QStringLiteral("COM21"), QStringLiteral("rfc2217://rack1"));
    qputenv("VESTRIMA_PORTS", "COM30=rfc2217://127.0.0.1:4001");
    const Entries ports = list();
    ASSERT_GE(ports.size(), 3u);
    EXPECT_EQ(
        Entries(ports.begin(), ports.begin() + 3),
        (Entries{
            E("COM20", "Raw TCP Port (socket://rack1:4002)", "socket://rack1:4002"),
            E("COM30", "RFC 2217 Port (rfc2217://127.0.0.1:4001)", "rfc2217://127.0.0.1:4001"),
            E("COM1", "Communications Port (/dev/ttyS0)", "/dev/ttyS0"),
        }));
    // A refused stored entry is reported with the place it came from, so the user can find it.
    const QStringList refused = TPortDirectory(root).refusedEntries();
    ASSERT_EQ(refused.size(), 1);
    EXPECT_TRUE(refused[0].startsWith(QStringLiteral("settings group Ports: \"COM21=")));
    EXPECT_EQ(TPortDirectory(root).devicePath(QStringLiteral("COM30")),
              QStringLiteral("rfc2217://127.0.0.1:4001"));
}

// The environment entry takes COM3, so the system devices go to COM1, COM2 and COM4; names match
// in any letter case, and unknown or malformed names give an empty path.
TEST_F(PortDirectory, resolvesNamesInAnyLetterCase) {
    buildMachine();
    qputenv("VESTRIMA_PORTS", "COM3=/dev/pts/4");
    const TPortDirectory directory(root);
    EXPECT_EQ(directory.devicePath(QStringLiteral("COM3")), QStringLiteral("/dev/pts/4"));
    EXPECT_EQ(directory.devicePath(QStringLiteral("com1")), QStringLiteral("/dev/ttyS0"));
    EXPECT_EQ(directory.devicePath(QStringLiteral("COM2")), QStringLiteral("/dev/ttyS2"));
    EXPECT_EQ(directory.devicePath(QStringLiteral("COM4")), QStringLiteral("/dev/ttyS10"));
    for (const char* unknown : {"COM42", "COM0", "", "LPT1", "COM3x"})
        EXPECT_EQ(directory.devicePath(QString::fromLatin1(unknown)), QString()) << unknown;
}

// A sysfs root that does not exist lists no system devices and says so through systemListed, but
// the user's entries are still given.
TEST_F(PortDirectory, unreadableSysfsStillListsTheUserEntries) {
    qputenv("VESTRIMA_PORTS", "COM3=/dev/pts/4");
    bool systemListed = true;
    const auto ports = TPortDirectory(root + QStringLiteral("/missing")).ports(&systemListed);
    EXPECT_FALSE(systemListed);
    ASSERT_EQ(ports.size(), 1u);
    EXPECT_EQ(ports[0].name, QStringLiteral("COM3"));

    TTarvikClient client(1000, TPortDirectory(root + QStringLiteral("/missing")));
    QStringList texts;
    // listPorts() returns false when the system listing failed, yet still fills in the user
    // entries as "name=description".
    EXPECT_FALSE(client.listPorts(texts));
    EXPECT_EQ(texts, QStringList{QStringLiteral("COM3=Serial Port (/dev/pts/4)")});
}

// The eight devices of buildMachine(), in the same order as ports().
TEST_F(PortDirectory, listPortsGivesNameEqualsDescription) {
    buildMachine();
    TTarvikClient client(1000, TPortDirectory(root));
    QStringList texts;
    EXPECT_TRUE(client.listPorts(texts));
    ASSERT_EQ(texts.size(), 8);
    EXPECT_EQ(texts[0], QStringLiteral("COM1=Communications Port (/dev/ttyS0)"));
    EXPECT_EQ(texts[3], QStringLiteral("COM4=FT232R USB UART (/dev/ttyUSB0)"));
}

// Manufacturer, product and serial number all present, so the USB text shows all three, as "FTDI
// FT232R USB UART, serial A50285BI, 0403:6001".
const TAdapter ftdi = {"ttyUSB0",
                       "pci0000:00/0000:00:14.0/usb1/1-1",
                       "ftdi_sio",
                       {{"idVendor", "0403"},
                        {"idProduct", "6001"},
                        {"manufacturer", "FTDI"},
                        {"product", "FT232R USB UART"},
                        {"serial", "A50285BI"}},
                       "usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0"};
// No manufacturer and no serial number: the text starts with the product alone and says "no serial
// number".
const TAdapter ch340 = {"ttyUSB1",
                        "pci0000:00/0000:00:14.0/usb1/1-2",
                        "ch341-uart",
                        {{"idVendor", "1a86"}, {"idProduct", "7523"}, {"product", "USB Serial"}},
                        "usb-1a86_USB_Serial-if00-port0"};

// Five ports in listing order: the UART, the three USB serial adapters by number, then the CDC
// device, although ttyUSB2 is plugged after ttyACM0.
TEST_F(PortDirectory, usbAdaptersShowWhatTellsThemApartAndTheirStableName) {
    addTty(QStringLiteral("ttyS0"), QStringLiteral("devices/platform/serial8250"),
           QStringLiteral("serial8250"), "4");
    write(QStringLiteral("dev/ttyS0"), {});
    plug(ftdi);
    plug(ch340);
    // A CDC device whose tty sits right on the USB interface.
    addTty(QStringLiteral("ttyACM0"), QStringLiteral("devices/usb2/2-1/2-1:1.0"),
           QStringLiteral("cdc_acm"));
    // The descriptor files go into the USB device directory 2-1, above the interface the tty's
    // device link points at.
    for (const auto& [name, content] :
         std::vector<std::pair<const char*, QByteArray>>{{"idVendor", "0483"},
                                                         {"idProduct", "374b"},
                                                         {"manufacturer", "STMicroelectronics"},
                                                         {"product", "STM32 STLink"},
                                                         {"serial", "0668FF555550"}})
        write(QStringLiteral("devices/usb2/2-1/") + QString::fromLatin1(name), content + '\n');
    write(QStringLiteral("dev/ttyACM0"), {});
    QDir().mkpath(devRoot() + QStringLiteral("/serial/by-id"));
    ASSERT_TRUE(QFile::link(QStringLiteral("../../ttyACM0"),
                            devRoot() + QStringLiteral("/serial/by-id/"
                                                       "usb-STMicroelectronics_STM32_STLink_"
                                                       "0668FF555550-if02")));
    // Descriptor strings come from the device: control characters do not reach the terminal.
    plug({"ttyUSB2",
          "usb3/3-1",
          "pl2303",
          {{"idVendor", "067b"},
           {"idProduct", "2303"},
           {"manufacturer", "Prolific\x1b]0;owned\x07"},
           {"product", "Prolific USB-Serial\x1b[2J"}},
          nullptr});

    // An empty usb means the port is not a USB one; an empty byId means the port has no by-id
    // path.
    struct Row {
        const char* name;
        const char* tty;
        const char* usb;
        const char* byId; // below <dev>/serial/by-id/
    };
    const Row expected[] = {
        {"COM1", "ttyS0", "", ""},
        {"COM2", "ttyUSB0", "FTDI FT232R USB UART, serial A50285BI, 0403:6001",
         "usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0"},
        {"COM3", "ttyUSB1", "USB Serial, no serial number, 1a86:7523",
         "usb-1a86_USB_Serial-if00-port0"},
        {"COM4", "ttyUSB2",
         "Prolific?]0;owned? Prolific USB-Serial?[2J, no serial number, 067b:2303", ""},
        {"COM5", "ttyACM0", "STMicroelectronics STM32 STLink, serial 0668FF555550, 0483:374b",
         "usb-STMicroelectronics_STM32_STLink_0668FF555550-if02"},
    };
    // With the fake dev root given, device and by-id paths are under it.
    const auto ports = TPortDirectory(root, devRoot()).ports();
    ASSERT_EQ(ports.size(), std::size(expected));
    for (std::size_t i = 0; i < ports.size(); ++i) {
        const Row& row = expected[i];
        SCOPED_TRACE(row.tty);
        EXPECT_EQ(ports[i].name, QString::fromLatin1(row.name));
        EXPECT_EQ(ports[i].devicePath, devRoot() + QLatin1Char('/') + QString::fromLatin1(row.tty));
        EXPECT_EQ(ports[i].usb.text(), QString::fromLatin1(row.usb));
        // Only rows with USB text count as USB ports; here that is all but the UART.
        EXPECT_EQ(ports[i].usb.isUsb(), *row.usb != '\0');
        EXPECT_EQ(ports[i].byIdPath,
                  *row.byId ? devRoot() + QStringLiteral("/serial/by-id/") + row.byId : QString());
    }
    // The selection dialog's text stays as it was, without the device's control characters.
    EXPECT_EQ(ports[1].description, QStringLiteral("FT232R USB UART (%1/ttyUSB0)").arg(devRoot()));
    // The description uses the product string alone, with ESC shown as "?" as in the USB text.
    EXPECT_EQ(ports[3].description,
              QStringLiteral("Prolific USB-Serial?[2J (%1/ttyUSB2)").arg(devRoot()));
}

// A COM name stored with a by-id path stays with that adapter whichever tty the kernel gives it.
TEST_F(PortDirectory, comNamePinnedToAByIdNameFollowsItsAdapterAfterReplug) {
    plug(ftdi);
    plug(ch340);
    const QString byId = devRoot() + QStringLiteral("/serial/by-id/") + ftdi.byId;
    storePort(QStringLiteral("COM3"), byId);
    const TPortDirectory directory(root, devRoot());

    // The pinned entry keeps the by-id path as its device path, not the tty it resolves to, and
    // still carries the adapter's USB details.
    auto check = [&](const char* ftdiTty, const char* otherTty) {
        SCOPED_TRACE(ftdiTty);
        const auto ports = directory.ports();
        ASSERT_EQ(ports.size(), 2u);
        EXPECT_EQ(ports[0].name, QStringLiteral("COM3"));
        EXPECT_EQ(ports[0].devicePath, byId);
        EXPECT_EQ(ports[0].usb.serial, QStringLiteral("A50285BI"));
        EXPECT_EQ(ports[0].byIdPath, byId);
        EXPECT_EQ(QFileInfo(ports[0].devicePath).canonicalFilePath(),
                  devRoot() + QLatin1Char('/') + QString::fromLatin1(ftdiTty));
        // The tty behind the pin is not listed again; the other adapter takes COM1.
        EXPECT_EQ(ports[1].name, QStringLiteral("COM1"));
        EXPECT_EQ(ports[1].devicePath,
                  devRoot() + QLatin1Char('/') + QString::fromLatin1(otherTty));
        EXPECT_EQ(ports[1].usb.vendorId, QStringLiteral("1a86"));
        EXPECT_EQ(directory.devicePath(QStringLiteral("com3")), byId);
    };
    check("ttyUSB0", "ttyUSB1");

    // Plugged in again in the other order: the kernel hands out the ttys the other way round.
    QDir(root + QStringLiteral("/class/tty")).removeRecursively();
    QDir(devRoot()).removeRecursively();
    TAdapter ftdiLater = ftdi;
    ftdiLater.tty = "ttyUSB1";
    TAdapter ch340Later = ch340;
    ch340Later.tty = "ttyUSB0";
    plug(ch340Later);
    plug(ftdiLater);
    check("ttyUSB1", "ttyUSB0");

    // Unplugged: COM3 keeps its name for when the adapter comes back.
    QFile::remove(byId);
    QDir(root + QStringLiteral("/class/tty/ttyUSB1")).removeRecursively();
    const auto ports = directory.ports();
    ASSERT_EQ(ports.size(), 2u);
    EXPECT_EQ(ports[0].name, QStringLiteral("COM3"));
    EXPECT_FALSE(ports[0].usb.isUsb());
    EXPECT_EQ(ports[1].name, QStringLiteral("COM1"));
}

} // namespace
