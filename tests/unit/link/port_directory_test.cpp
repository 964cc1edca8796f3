// The port directory on a fake sysfs tree built in a temporary folder.
#include "link/port_directory.h"
#include "link/tarvik_client.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

class PortDirectory : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(tmp.isValid());
        root = tmp.path();
        clearStoredPorts();
        qputenv("VESTRIMA_PORTS", "");
    }
    void TearDown() override {
        clearStoredPorts();
        qputenv("VESTRIMA_PORTS", "");
    }

    static void clearStoredPorts() {
        QSettings settings(QStringLiteral("Tarvik"), QStringLiteral("Vestrima"));
        settings.remove(QStringLiteral("Ports"));
        settings.sync();
    }
    static void storePort(const QString& name, const QString& path) {
        QSettings settings(QStringLiteral("Tarvik"), QStringLiteral("Vestrima"));
        settings.setValue(QStringLiteral("Ports/") + name, path);
        settings.sync();
    }

    void write(const QString& relative, const QByteArray& content) {
        const QString path = root + QLatin1Char('/') + relative;
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    void link(const QString& relativeLink, const QString& relativeTarget) {
        const QString linkPath = root + QLatin1Char('/') + relativeLink;
        if (QFileInfo(linkPath).isSymLink())
            return; // devices shared by several ports
        QDir().mkpath(QFileInfo(linkPath).path());
        QDir().mkpath(root + QLatin1Char('/') + relativeTarget);
        ASSERT_TRUE(QFile::link(root + QLatin1Char('/') + relativeTarget, linkPath));
    }

    // A tty as the kernel shows it: class/tty/<name>, its device link and the device's driver.
    void addTty(const QString& name, const QString& device, const QString& driver,
                const QByteArray& type = {}) {
        QDir().mkpath(root + QStringLiteral("/class/tty/") + name);
        if (device.isEmpty())
            return;
        link(QStringLiteral("class/tty/%1/device").arg(name), device);
        if (!driver.isEmpty())
            link(device + QStringLiteral("/driver"), QStringLiteral("bus/drivers/") + driver);
        if (!type.isEmpty())
            write(QStringLiteral("class/tty/%1/type").arg(name), type + '\n');
    }

    // A machine with two real UARTs, a reserved one, USB adapters and CDC devices.
    void buildMachine() {
        addTty(QStringLiteral("tty0"), {}, {});
        addTty(QStringLiteral("ttyS0"), QStringLiteral("devices/platform/serial8250"),
               QStringLiteral("serial8250"), "4");
        addTty(QStringLiteral("ttyS1"), QStringLiteral("devices/platform/serial8250"),
               QStringLiteral("serial8250"), "0");
        addTty(QStringLiteral("ttyS10"), QStringLiteral("devices/pci0/0000:00:16.3"),
               QStringLiteral("serial"), "4");
        addTty(QStringLiteral("ttyS2"), QStringLiteral("devices/platform/serial8250"),
               QStringLiteral("serial8250"), "4");
        addTty(QStringLiteral("ttyUSB0"), QStringLiteral("devices/usb1/1-1/1-1:1.0/ttyUSB0"),
               QStringLiteral("ftdi_sio"));
        write(QStringLiteral("devices/usb1/1-1/product"), "FT232R USB UART\n");
        addTty(QStringLiteral("ttyUSB1"), QStringLiteral("devices/usb1/1-2/1-2:1.0/ttyUSB1"),
               QStringLiteral("cp210x"));
        addTty(QStringLiteral("ttyACM10"), QStringLiteral("devices/usb2/2-1/2-1:1.0"),
               QStringLiteral("cdc_acm"));
        addTty(QStringLiteral("ttyACM2"), QStringLiteral("devices/usb2/2-2/2-2:1.0"),
               QStringLiteral("cdc_acm"));
        write(QStringLiteral("devices/usb2/2-2/product"), "Nucleo\n");
        addTty(QStringLiteral("ttyUSB3"), QStringLiteral("devices/usb3/3-1/3-1:1.0/ttyUSB3"),
               QStringLiteral("pl2303"));
    }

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
#define E(n, d, p) std::make_tuple(QStringLiteral(n), QStringLiteral(d), QStringLiteral(p))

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

TEST_F(PortDirectory, userEntriesComeFirstAndKeepTheirNumbers) {
    buildMachine();
    storePort(QStringLiteral("COM2"), QStringLiteral("/dev/serial/by-id/usb-x"));
    storePort(QStringLiteral("COM9"), QStringLiteral("/dev/pts/1"));
    // The environment replaces a stored name (COM9); a device it names is listed once.
    qputenv("VESTRIMA_PORTS", "COM4=/dev/pts/4; COM9=/dev/pts/9 ;COM12=/dev/ttyUSB0");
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
    EXPECT_EQ(paths.count(QStringLiteral("/dev/ttyUSB0")), 1);
}

TEST_F(PortDirectory, environmentEntriesParseAndBadOnesAreLeftOut) {
    const auto entries = TPortDirectory::parseEntries(QStringLiteral(
        "COM3=/dev/pts/4;;garbage;COM0=/dev/x;LPT1=/dev/lp0;COM5=relative/path;COM6=;"
        "com12 = /dev/pts/7;COM7x=/dev/y;=/dev/z;COM0013=/dev/pts/13"));
    const std::vector<std::pair<QString, QString>> expected = {
        {QStringLiteral("COM3"), QStringLiteral("/dev/pts/4")},
        {QStringLiteral("COM12"), QStringLiteral("/dev/pts/7")},
        {QStringLiteral("COM13"), QStringLiteral("/dev/pts/13")},
    };
    EXPECT_EQ(entries, expected);
}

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

TEST_F(PortDirectory, unreadableSysfsStillListsTheUserEntries) {
    qputenv("VESTRIMA_PORTS", "COM3=/dev/pts/4");
    bool systemListed = true;
    const auto ports = TPortDirectory(root + QStringLiteral("/missing")).ports(&systemListed);
    EXPECT_FALSE(systemListed);
    ASSERT_EQ(ports.size(), 1u);
    EXPECT_EQ(ports[0].name, QStringLiteral("COM3"));

    TTarvikClient client(1000, TPortDirectory(root + QStringLiteral("/missing")));
    QStringList texts;
    EXPECT_FALSE(client.listPorts(texts));
    EXPECT_EQ(texts, QStringList{QStringLiteral("COM3=Serial Port (/dev/pts/4)")});
}

TEST_F(PortDirectory, listPortsGivesNameEqualsDescription) {
    buildMachine();
    TTarvikClient client(1000, TPortDirectory(root));
    QStringList texts;
    EXPECT_TRUE(client.listPorts(texts));
    ASSERT_EQ(texts.size(), 8);
    EXPECT_EQ(texts[0], QStringLiteral("COM1=Communications Port (/dev/ttyS0)"));
    EXPECT_EQ(texts[3], QStringLiteral("COM4=FT232R USB UART (/dev/ttyUSB0)"));
}

} // namespace
