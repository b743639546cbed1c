/*
 * Checks three independent static helpers that turn plain input into what the host tells of
 * itself: an interface list into ordered IPv4 addresses, a name into a service name of limited
 * byte length, and a machine-info file into a computer name.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QSysInfo>

#include "remote/RemoteHostInfo.h"
#include "support/TestSupport.h"

namespace ovistra {
namespace {

TEST(RemoteHostInfo, AddressesPhysicalFirstWithoutVirtualOnes) {
    using I = RemoteHostInfo::Interface;
    const std::vector<I> interfaces{
        {"lo", true, true, {"127.0.0.1"}},
        {"docker0", true, false, {"172.17.0.1"}},
        {"tun0", true, false, {"10.8.0.2"}},
        {"veth12ab", true, false, {"172.18.0.5"}},
        {"virbr0", true, false, {"192.168.122.1"}},
        {"br-5f3a", true, false, {"172.19.0.1"}},
        {"wlp2s0", true, false, {"192.168.1.20", "169.254.3.4"}},
        {"enp3s0", false, false, {"192.168.2.9"}},  // down
        {"eth1", true, false, {"10.0.0.5"}},
    };
    // The two physical interfaces keep their list order, tun0 moves behind them although it is
    // listed earlier, and wlp2s0 loses its link-local 169.254.3.4.
    EXPECT_EQ(RemoteHostInfo::usableIPv4s(interfaces),
              (QStringList{"192.168.1.20", "10.0.0.5", "10.8.0.2"}));
    EXPECT_TRUE(RemoteHostInfo::usableIPv4s(
                    {{"lo", true, true, {"127.0.0.1"}}, {"eth0", true, false, {"169.254.1.1"}}})
                    .isEmpty());
}

TEST(RemoteHostInfo, ServiceNameFitsOneDnsLabel) {
    EXPECT_EQ(RemoteHostInfo::serviceName("Desk"), "Ovistra Desk");
    // Thai letters take 3 bytes each: 8 + 18 * 3 = 62 bytes fit, the 19th does not.
    const QString thai = QString(25, QChar(0x0E01));
    EXPECT_EQ(RemoteHostInfo::serviceName(thai), "Ovistra " + QString(18, QChar(0x0E01)));
    EXPECT_EQ(RemoteHostInfo::serviceName(thai).toUtf8().size(), 62);
}

TEST(RemoteHostInfo, PrettyNameElseHostName) {
    test::TempDir tmp;
    const QString file = QString::fromStdString((tmp.path() / "machine-info").string());
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The value is quoted and holds escaped quotes, so the outer pair must go and the inner ones
    // be unescaped.
    f.write("CHASSIS=laptop\nPRETTY_HOSTNAME=\"Nok's \\\"Laptop\\\"\"\n");
    // Closing flushes the text to disk before computerName opens the file by its path.
    f.close();
    EXPECT_EQ(RemoteHostInfo::computerName(file), "Nok's \"Laptop\"");
    EXPECT_EQ(RemoteHostInfo::computerName(file + ".missing"), QSysInfo::machineHostName());
}

}  // namespace
}  // namespace ovistra
