// The read step with several loggers met on one computer: a logger that does
// not tell its address is only ever given its own.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "support/dialog_fixture.h"
#include "support/fake_registry.h"
#include "support/test_addresses.h"

namespace skylift::test {
namespace {

constexpr char kLast[] = "K204BTMacAddress";
constexpr char kReplyA[] = "$PMTK592,0A1B2C3D4E5F*16\r\n";

// A dialog on COM1, whose USB bridge carries portSerial (empty: none).
struct MemoryRig : DialogRig {
    explicit MemoryRig(const std::string& portSerial) {
        serial.AddPort("COM1");
        LinuxSerialDevice device;
        device.devicePath = "/dev/ttyUSB0";
        device.portName = "COM1";
        device.usb = true;
        device.usbSerial = portSerial;
        ports.linuxDevices.push_back(device);
    }
    void Met(const BluetoothAddress& address, const std::string& portSerial) {
        LoggerMemoryStore(registry, kProductKey).Remember({address, portSerial, "", 1765000000});
        registry.PutString(kProductKey, kLast, StoredText(address));
    }
    LoggerMemory Memory() { return LoggerMemoryStore(registry, kProductKey).Load(); }
    // Another port present now whose bridge reports serial.
    void OtherPort(const std::string& portSerial) {
        LinuxSerialDevice device;
        device.devicePath = "/dev/ttyUSB1";
        device.portName = "COM2";
        device.usb = true;
        device.usbSerial = portSerial;
        ports.linuxDevices.push_back(device);
    }
};

struct MemoryCase {
    const char* name;
    std::vector<std::pair<BluetoothAddress, std::string>> met;  // in order: the last is stored
    std::string portSerial;
    std::optional<bool> ownerSays;  // a face's answer; nothing: the dialog's rule
    BluetoothAddress expected;
    AddressSource source;
    bool asked;
};

TEST(AddressMemoryReadTest, ASilentLoggerGetsOnlyAnAddressCertainToBeItsOwn) {
    const MemoryCase cases[] = {
        {"B after A, both bridges known: never A's",
         {{kAddressA, "SIM-A"}},
         "SIM-B",
         std::nullopt,
         kNoAddress,
         AddressSource::Unknown,
         false},
        {"B after A, the owner would say yes: still never A's",
         {{kAddressA, "SIM-A"}},
         "SIM-B",
         true,
         kNoAddress,
         AddressSource::Unknown,
         false},
        {"B remembered by its bridge, A updated last",
         {{kAddressB, "SIM-B"}, {kAddressA, "SIM-A"}},
         "SIM-B",
         std::nullopt,
         kAddressB,
         AddressSource::Remembered,
         false},
        {"one logger ever met, bridge without serial",
         {{kAddressA, ""}},
         "",
         std::nullopt,
         kAddressA,
         AddressSource::StoredCopy,
         false},
        {"one logger ever met, this bridge unknown to it",
         {{kAddressA, ""}},
         "SIM-B",
         std::nullopt,
         kAddressA,
         AddressSource::StoredCopy,
         false},
        {"two loggers met, no serial: the dialog writes nothing",
         {{kAddressB, ""}, {kAddressA, ""}},
         "",
         std::nullopt,
         kNoAddress,
         AddressSource::Unknown,
         false},
        {"a serial two loggers share is not certain",
         {{kAddressB, "SIM-S"}, {kAddressA, "SIM-S"}},
         "SIM-S",
         std::nullopt,
         kNoAddress,
         AddressSource::Unknown,
         false},
        {"two loggers met, the owner says yes",
         {{kAddressB, ""}, {kAddressA, ""}},
         "",
         true,
         kAddressA,
         AddressSource::StoredCopy,
         true},
        {"one logger met, the owner says no",
         {{kAddressA, ""}},
         "",
         false,
         kNoAddress,
         AddressSource::Unknown,
         true},
    };
    for (const MemoryCase& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryRig rig(c.portSerial);
        for (const auto& [address, serial] : c.met) rig.Met(address, serial);
        bool asked = false;
        if (c.ownerSays) {
            rig.dlg->m_storedCopyDecision = [&](const StoredCopyOffer& offer) {
                asked = true;
                EXPECT_EQ(offer.address, c.met.back().first);
                EXPECT_EQ(offer.lastSeen, 1765000000);
                EXPECT_EQ(offer.portSerial, c.portSerial);
                return *c.ownerSays;
            };
        }

        rig.dlg->ReadBluetoothAddress();

        EXPECT_EQ(rig.dlg->m_btAddress, c.expected);
        EXPECT_EQ(rig.dlg->m_report.addressSource, c.source);
        EXPECT_EQ(asked, c.asked);
        EXPECT_EQ(rig.dlg->m_report.portSerial, c.portSerial);
        // The last address stays what it was unless an address was given.
        const BluetoothAddress last =
            c.source == AddressSource::Unknown ? c.met.back().first : c.expected;
        EXPECT_EQ(rig.registry.GetString(kProductKey, kLast), StoredText(last));
        EXPECT_EQ(rig.Memory().size(), c.met.size());
    }
}

TEST(AddressMemoryReadTest, ALoggerThatTellsItsAddressIsRememberedWithItsBridge) {
    MemoryRig rig("SIM-A");
    rig.Met(kAddressB, "SIM-B");
    rig.serial.QueueRead("COM1", kReplyA);

    rig.dlg->ReadBluetoothAddress();

    EXPECT_EQ(rig.dlg->m_report.addressSource, AddressSource::Logger);
    EXPECT_EQ(rig.registry.GetString(kProductKey, kLast), StoredText(kAddressA));
    const LoggerMemory memory = rig.Memory();
    ASSERT_EQ(memory.size(), 2u);
    EXPECT_EQ(memory.back().address, kAddressA);
    EXPECT_EQ(memory.back().portSerial, "SIM-A");
    EXPECT_GT(memory.back().lastSeen, 1765000000);

    // Later silent on the same bridge: its own address, though another was updated since.
    rig.Met(kAddressB, "SIM-B");
    rig.dlg->ReadBluetoothAddress();
    EXPECT_EQ(rig.dlg->m_btAddress, kAddressA);
    EXPECT_EQ(rig.dlg->m_report.addressSource, AddressSource::Remembered);
}

// A serial number that may be another logger's proves nothing; in a batch only
// what the memory held when the batch began counts.
TEST(AddressMemoryReadTest, ASerialNumberThatMayNameAnotherLoggerGivesNoRememberedAddress) {
    struct DoubtCase {
        const char* name;
        std::vector<std::pair<BluetoothAddress, std::string>> met;  // the last is stored
        std::string portSerial;
        bool otherPortSameSerial;
        std::optional<RememberedAtStart> atStart;
        std::optional<bool> ownerSays;
        BluetoothAddress expected;
        AddressSource source;
        SerialDoubt doubt;
    };
    RememberedAtStart withA;
    RememberLogger(withA.memory, {kAddressA, "FT4ZK9QX", "", 1765000000});
    withA.storedCopy = StoredText(kAddressA);
    const DoubtCase cases[] = {
        {"a maker's default: not remembered, the one logger's fallback stands",
         {{kAddressA, "0001"}},
         "0001",
         false,
         std::nullopt,
         std::nullopt,
         kAddressA,
         AddressSource::StoredCopy,
         SerialDoubt::Placeholder},
        {"another port reports the same serial",
         {{kAddressA, "FT4ZK9QX"}},
         "FT4ZK9QX",
         true,
         std::nullopt,
         std::nullopt,
         kNoAddress,
         AddressSource::Unknown,
         SerialDoubt::SerialOnAnotherPort},
        {"another port, the owner asked says yes",
         {{kAddressA, "FT4ZK9QX"}},
         "FT4ZK9QX",
         true,
         std::nullopt,
         true,
         kAddressA,
         AddressSource::StoredCopy,
         SerialDoubt::SerialOnAnotherPort},
        {"a batch: the entry a sibling wrote counts for nothing",
         {{kAddressA, "FT4ZK9QX"}},
         "FT4ZK9QX",
         false,
         RememberedAtStart{},
         std::nullopt,
         kNoAddress,
         AddressSource::Unknown,
         SerialDoubt::None},
        {"a batch: what the memory held at its start",
         {{kAddressA, "FT4ZK9QX"}, {kAddressB, "GX77PQ01"}},
         "FT4ZK9QX",
         false,
         withA,
         std::nullopt,
         kAddressA,
         AddressSource::Remembered,
         SerialDoubt::None},
    };
    for (const DoubtCase& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryRig rig(c.portSerial);
        if (c.otherPortSameSerial) rig.OtherPort(c.portSerial);
        for (const auto& [address, serial] : c.met) rig.Met(address, serial);
        rig.dlg->m_rememberedAtStart = c.atStart;
        if (c.ownerSays) {
            rig.dlg->m_storedCopyDecision = [&](const StoredCopyOffer& offer) {
                EXPECT_EQ(offer.doubt, c.doubt);
                return *c.ownerSays;
            };
        }

        rig.dlg->ReadBluetoothAddress();

        EXPECT_EQ(rig.dlg->m_btAddress, c.expected);
        EXPECT_EQ(rig.dlg->m_report.addressSource, c.source);
        EXPECT_EQ(rig.dlg->m_report.serialDoubt, c.doubt);
    }
}

// The memory learns: a second logger that tells its address under a serial
// number met with another marks it shared, and it gives nothing from then on.
TEST(AddressMemoryReadTest, ASecondLoggerUnderOneSerialMarksItShared) {
    MemoryRig rig("FT4ZK9QX");
    rig.Met(kAddressB, "FT4ZK9QX");
    rig.serial.QueueRead("COM1", kReplyA);
    rig.dlg->ReadBluetoothAddress();
    EXPECT_EQ(rig.dlg->m_report.addressSource, AddressSource::Logger);
    EXPECT_TRUE(IsSharedSerial(rig.Memory(), "FT4ZK9QX"));

    ASSERT_TRUE(LoggerMemoryStore(rig.registry, kProductKey).Forget(kAddressA));
    rig.dlg->ReadBluetoothAddress();  // silent now; only B is remembered under it
    EXPECT_EQ(rig.dlg->m_report.addressSource, AddressSource::Unknown);
    EXPECT_EQ(rig.dlg->m_report.serialDoubt, SerialDoubt::SharedSerial);
}

}  // namespace
}  // namespace skylift::test
