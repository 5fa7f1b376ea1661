#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "support/dialog_fixture.h"
#include "support/fake_registry.h"
#include "support/test_addresses.h"

namespace skylift::test {
namespace {

constexpr char kAddressQueryLine[] = "$PMTK492*3D\r\n";

std::vector<std::uint32_t> Repeat(std::uint32_t ms, int times) {
    return std::vector<std::uint32_t>(static_cast<std::size_t>(times), ms);
}

std::vector<std::uint32_t> Join(std::vector<std::uint32_t> a, const std::vector<std::uint32_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

struct ReadCase {
    const char* name;
    std::vector<std::string> reads;             // what each poll finds
    std::optional<FakeRegistry::Value> stored;  // the copy before the step
    BluetoothAddress expected;                  // bytes 0..5 afterwards
    AddressSource source;
    std::vector<std::uint32_t> sleeps;
};

FakeRegistry::Value Sz(const std::string& text) {
    FakeRegistry::Value v;
    v.data.assign(text.begin(), text.end());
    v.data.push_back(0);
    return v;
}

const BluetoothAddress kReplied = {0x5F, 0x4E, 0x3D, 0x2C, 0x1B, 0x0A};
const BluetoothAddress kStored = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66};
constexpr auto kFromLogger = AddressSource::Logger;
constexpr auto kFromCopy = AddressSource::StoredCopy;
constexpr auto kUnknown = AddressSource::Unknown;

std::vector<ReadCase> ReadCases() {
    FakeRegistry::Value dword;
    dword.type = kRegDword;
    dword.data = {0x11, 0x22, 0x33, 0x44};
    FakeRegistry::Value oversized = Sz(std::string(256, 'A'));  // 257 bytes with terminator
    FakeRegistry::Value unterminated;
    unterminated.data.assign({'1', '1', ':', '2', '2'});
    return {
        {"reply on the third poll replaces the copy",
         {"", "$GPGGA,0*00\r\n", "$PMTK592,0A1B2C3D4E5F*16\r\n"},
         Sz("11:22:33:44:55:66"),
         kReplied,
         kFromLogger,
         Repeat(38, 3)},
        {"reply behind chatter in the same read",
         {"$GPRMC,1,2*00\r\n$PMTK592,0A1B2C3D4E5F*16\r\n"},
         std::nullopt,
         kReplied,
         kFromLogger,
         Repeat(38, 1)},
        {"no reply, stored copy", {}, Sz("11:22:33:44:55:66"), kStored, kFromCopy, Repeat(38, 100)},
        {"no reply, no copy", {}, std::nullopt, kNoAddress, kUnknown, Repeat(38, 100)},
        {"six FF with a copy",
         {"$PMTK592,FFFFFFFFFFFF*10\r\n"},
         Sz("11:22:33:44:55:66"),
         kStored,
         kFromCopy,
         Repeat(38, 1)},
        {"six FF without a copy",
         {"$PMTK592,FFFFFFFFFFFF*10\r\n"},
         std::nullopt,
         kNoAddress,
         kUnknown,
         Repeat(38, 1)},
        {"no reply, a copy of six FF counts as none",
         {},
         Sz("FF:FF:FF:FF:FF:FF"),
         kNoAddress,
         kUnknown,
         Repeat(38, 100)},
        {"tag behind a zero byte is found",
         {std::string("$GP\0$PMTK592,0A1B2C3D4E5F*16\r\n", 30)},
         Sz("11:22:33:44:55:66"),
         kReplied,
         kFromLogger,
         Repeat(38, 1)},
        // Cut by the end of a read: the rest comes with the next one. Taking the
        // first piece alone would give 0A:1B:2C:3D:00:00.
        {"reply cut by the end of a read is completed by the next",
         {"$PMTK592,0A1B2C3D", "4E5F*16\r\n"},
         Sz("11:22:33:44:55:66"),
         kReplied,
         kFromLogger,
         Repeat(38, 2)},
        {"reply cut inside its tag, with a silent poll between the pieces",
         {"$PMTK5", "", "92,0A1B2C3D4E5F*16\r\n"},
         std::nullopt,
         kReplied,
         kFromLogger,
         Repeat(38, 3)},
        {"reply with fewer digits is not taken",
         {"$PMTK592,0A1B2C3D4E*16\r\n"},
         std::nullopt,
         kNoAddress,
         kUnknown,
         Repeat(38, 100)},
        {"doubled comma",
         {"$PMTK592,,0A1B2C3D4E5F*3A\r\n"},
         std::nullopt,
         kReplied,
         kFromLogger,
         Repeat(38, 1)},
        {"complete reply after a cut one",
         {"$PMTK592,0A1B", "", "$PMTK592,0A1B2C3D4E5F*16\r\n"},
         std::nullopt,
         kReplied,
         kFromLogger,
         Repeat(38, 3)},
        // One garbled digit: taken, it would replace the copy and be written back.
        {"reply with a bad checksum counts as none",
         {"$PMTK592,0A1B2C3D4E5E*16\r\n"},
         Sz("11:22:33:44:55:66"),
         kStored,
         kFromCopy,
         Repeat(38, 100)},
        {"bad checksum, then a good reply in the same budget",
         {"$PMTK592,0A1B2C3D4E5E*16\r\n", "", "$PMTK592,0A1B2C3D4E5F*16\r\n"},
         Sz("11:22:33:44:55:66"),
         kReplied,
         kFromLogger,
         Repeat(38, 3)},
        {"reply waiting for its checksum digits",
         {"$PMTK592,0A1B2C3D4E5F*", "16\r\n"},
         std::nullopt,
         kReplied,
         kFromLogger,
         Repeat(38, 2)},
        {"six zero bytes with a copy",
         {"$PMTK592,000000000000*10\r\n"},
         Sz("11:22:33:44:55:66"),
         kStored,
         kFromCopy,
         Repeat(38, 1)},
        {"six zero bytes without a copy",
         {"$PMTK592,000000000000*10\r\n"},
         std::nullopt,
         kNoAddress,
         kUnknown,
         Repeat(38, 1)},
        {"no reply, a copy of six zero bytes counts as none",
         {},
         Sz("00:00:00:00:00:00"),
         kNoAddress,
         kUnknown,
         Repeat(38, 100)},
        {"copy in lower case",
         {},
         Sz("aa:bb:cc:dd:ee:ff"),
         {0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF},
         kFromCopy,
         Repeat(38, 100)},
        {"copy with other separators",
         {},
         Sz("11-22 33.44/55x66"),
         kStored,
         kFromCopy,
         Repeat(38, 100)},
        // A copy that is not six pairs of digits was never an address: none.
        {"short copy", {}, Sz("5F:4E"), kNoAddress, kUnknown, Repeat(38, 100)},
        {"copy with letters that are no digits",
         {},
         Sz("ZZ:ZZ:ZZ:ZZ:ZZ:01"),
         kNoAddress,
         kUnknown,
         Repeat(38, 100)},
        {"copy one pair too long",
         {},
         Sz("11:22:33:44:55:66:77"),
         kNoAddress,
         kUnknown,
         Repeat(38, 100)},
        {"copy one digit short", {}, Sz("11:22:33:44:55:6"), kNoAddress, kUnknown, Repeat(38, 100)},
        {"copy without separators", {}, Sz("112233445566"), kNoAddress, kUnknown, Repeat(38, 100)},
        {"copy with a digit for a separator",
         {},
         Sz("11022033044055066"),
         kNoAddress,
         kUnknown,
         Repeat(38, 100)},
        {"copy that is not a string", {}, dword, kNoAddress, kUnknown, Repeat(38, 100)},
        {"copy over 256 bytes", {}, oversized, kNoAddress, kUnknown, Repeat(38, 100)},
        {"copy without terminator", {}, unterminated, kNoAddress, kUnknown, Repeat(38, 100)},
        {"empty copy", {}, Sz(""), kNoAddress, kUnknown, Repeat(38, 100)},
    };
}

TEST(ReadBluetoothAddressTest, Cases) {
    for (const auto& c : ReadCases()) {
        SCOPED_TRACE(c.name);
        DialogRig rig;
        CSkyliftDlg& dlg = *rig.dlg;
        rig.serial.AddPort("COM1");
        for (const auto& read : c.reads) rig.serial.QueueRead("COM1", read);
        if (c.stored) rig.registry.PutValue(kProductKey, kAddressValue, *c.stored);
        dlg.m_btAddress = {9, 9, 9, 9, 9, 9};

        dlg.ReadBluetoothAddress();

        EXPECT_EQ(dlg.m_btAddress, c.expected);
        EXPECT_EQ(dlg.m_report.addressSource, c.source);
        // Without an answer the logger is looked for at the higher speeds an
        // interrupted read may have left it at: the test packet only.
        std::vector<std::uint32_t> sleeps = c.sleeps;
        std::string written = kAddressQueryLine;
        if (c.sleeps == Repeat(38, 100)) {  // no whole reply came
            for (int speed = 0; speed < 2; ++speed) {
                const auto search = Repeat(10, 50);
                sleeps.insert(sleeps.end(), search.begin(), search.end());
                written += "$PMTK000*32\r\n";
            }
        }
        EXPECT_EQ(rig.clock.Sleeps(), sleeps);
        EXPECT_EQ(rig.serial.Written("COM1"), written);
        auto stored = rig.registry.Get(kProductKey, kAddressValue);
        if (c.source == kUnknown) {
            // Nothing known is stored: whatever the copy was stays as it was.
            EXPECT_EQ(stored.has_value(), c.stored.has_value());
            if (stored && c.stored) {
                EXPECT_EQ(stored->data, c.stored->data);
            }
        } else {
            // A known address is stored as upper-case text with terminator.
            ASSERT_TRUE(stored);
            EXPECT_EQ(stored->type, kRegSz);
            const std::string text = StoredText(c.expected);
            EXPECT_EQ(std::string(stored->data.begin(), stored->data.end()), text + '\0');
        }
        EXPECT_EQ(dlg.m_hPort, 0u);
        EXPECT_EQ(rig.serial.OpenHandles(), 0);
        EXPECT_EQ(rig.serial.Log().back(), "close COM1");
        EXPECT_EQ(dlg.m_bPortOk, 1);
        EXPECT_EQ(dlg.m_bAddressOk, 1);
        EXPECT_EQ(rig.registry.OpenKeys(), 0);
    }
}

TEST(ReadBluetoothAddressTest, ReplyBehindMoreChatterThanTheWindowHoldsIsFound) {
    DialogRig rig;
    rig.serial.AddPort("COM1");
    const std::string chatter = "$GPGSV,3,1,12,01,40,083,46,02,17,308,41,12,07,344,39*70\r\n";
    for (int i = 0; i < 20; ++i) rig.serial.QueueRead("COM1", chatter);
    rig.serial.QueueRead("COM1", "$PMTK592,0A1B");
    rig.serial.QueueRead("COM1", "2C3D4E5F*16\r\n");
    rig.dlg->ReadBluetoothAddress();
    EXPECT_EQ(rig.dlg->m_btAddress, kReplied);
    EXPECT_EQ(rig.clock.Sleeps().size(), 22u);
}

TEST(ReadBluetoothAddressTest, PortThatDoesNotOpenTouchesNothing) {
    for (bool exists : {false, true}) {
        DialogRig rig;
        CSkyliftDlg& dlg = *rig.dlg;
        if (exists) rig.serial.AddPort("COM1").busy = true;
        rig.registry.PutString(kProductKey, kAddressValue, "11:22:33:44:55:66");
        dlg.m_btAddress = {1, 2, 3, 4, 5, 6};

        dlg.ReadBluetoothAddress();

        EXPECT_EQ(dlg.m_bPortOk, 0);
        EXPECT_EQ(dlg.m_bAddressOk, 1);
        EXPECT_EQ(dlg.m_hPort, 0u);
        EXPECT_EQ(dlg.m_btAddress, (BluetoothAddress{1, 2, 3, 4, 5, 6}));
        EXPECT_EQ(rig.registry.Calls(), 0);
        EXPECT_TRUE(rig.clock.Sleeps().empty());
        EXPECT_EQ(rig.serial.Log(), (std::vector<std::string>{"open-failed COM1"}));
    }
}

TEST(ReadBluetoothAddressTest, FailingStoreDoesNotStopTheStep) {
    DialogRig rig;
    rig.serial.AddPort("COM1");
    rig.serial.QueueRead("COM1", "$PMTK592,0A1B2C3D4E5F*16\r\n");
    rig.registry.FailWith(kErrorAccessDenied);
    rig.dlg->ReadBluetoothAddress();
    EXPECT_EQ(rig.dlg->m_btAddress, kReplied);
    EXPECT_EQ(rig.dlg->m_bPortOk, 1);
    EXPECT_EQ(rig.dlg->m_hPort, 0u);
}

struct WriteCase {
    const char* name;
    BluetoothAddress address;
    std::vector<std::string> reads;  // the read right after the write, then each poll
    const char* line;
    std::vector<std::uint32_t> sleeps;
    AddressRestore outcome;
};

TEST(WriteBluetoothAddressTest, Cases) {
    const WriteCase cases[] = {
        {"ack at once",
         kReplied,
         {"$PMTK010,002*2D\r\n"},
         "$PMTK392,0A1B2C,3D4E5F*3C\r\n",
         {2000},
         AddressRestore::Acknowledged},
        {"late ack",
         kStored,
         {"", "", "$GPGGA*00\r\n", "x$PMTK010,002*2D\r\n"},
         "$PMTK392,665544,332211*3A\r\n",
         Join(Join({2000}, Repeat(100, 3)), {1000}),
         AddressRestore::Acknowledged},
        {"no ack",
         kReplied,
         {},
         "$PMTK392,0A1B2C,3D4E5F*3C\r\n",
         Join({2000}, Repeat(100, 100)),
         AddressRestore::NotAcknowledged},
        {"ack split over two reads",
         kReplied,
         {"", "$PMTK0", "10,002*2D\r\n"},
         "$PMTK392,0A1B2C,3D4E5F*3C\r\n",
         Join(Join({2000}, Repeat(100, 2)), {1000}),
         AddressRestore::Acknowledged},
        // Any text holding the tag ends the polling, a logger's start-up notice
        // (it restarts to take the address) and a garbled one included: the
        // read-back after the restart is what proves the address.
        {"start-up notice as the ack",
         kReplied,
         {"", "$PMTK011,MTKGPS*08\r\n$PMTK010,001*2E\r\n"},
         "$PMTK392,0A1B2C,3D4E5F*3C\r\n",
         Join(Join({2000}, Repeat(100, 1)), {1000}),
         AddressRestore::Acknowledged},
        {"start-up notice right after the write",
         kReplied,
         {"$PMTK010,001*2E\r\n"},
         "$PMTK392,0A1B2C,3D4E5F*3C\r\n",
         {2000},
         AddressRestore::Acknowledged},
        {"the tag alone, its field still to come",
         kReplied,
         {"$PMTK010", ",001*2E\r\n"},
         "$PMTK392,0A1B2C,3D4E5F*3C\r\n",
         {2000},
         AddressRestore::Acknowledged},
        {"ack with a wrong checksum",
         kReplied,
         {"$PMTK010,002*2E\r\n"},
         "$PMTK392,0A1B2C,3D4E5F*3C\r\n",
         {2000},
         AddressRestore::Acknowledged},
        {"other sentences only",
         kReplied,
         {"$PMTK011,MTKGPS*08\r\n", "$GPGGA*00\r\n", "$PMTK01"},
         "$PMTK392,0A1B2C,3D4E5F*3C\r\n",
         Join({2000}, Repeat(100, 100)),
         AddressRestore::NotAcknowledged},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DialogRig rig;
        CSkyliftDlg& dlg = *rig.dlg;
        rig.serial.AddPort("COM1");
        for (const auto& read : c.reads) rig.serial.QueueRead("COM1", read);
        dlg.m_btAddress = c.address;
        std::vector<std::string> writesAt;
        rig.clock.SetHook([&](std::uint32_t) { writesAt.push_back(rig.serial.Written("COM1")); });

        dlg.WriteBluetoothAddress();

        EXPECT_EQ(rig.serial.Written("COM1"), c.line);
        EXPECT_EQ(std::string(c.line).size(), 27u);
        EXPECT_EQ(rig.clock.Sleeps(), c.sleeps);
        EXPECT_EQ(dlg.m_report.addressRestore, c.outcome);
        // The line goes out after the 2000 ms pause, once what came before it is
        // discarded.
        ASSERT_FALSE(writesAt.empty());
        EXPECT_EQ(writesAt.front(), "");
        const auto log = rig.serial.Log();
        ASSERT_GE(log.size(), 3u);
        EXPECT_EQ(log[1], "purge");
        EXPECT_EQ(log[2], "write " + std::string(c.line));
        EXPECT_EQ(dlg.m_hPort, 0u);
        EXPECT_EQ(rig.serial.OpenHandles(), 0);
        EXPECT_EQ(dlg.m_btAddress, c.address);
        EXPECT_EQ(rig.registry.Calls(), 0);
    }
}

TEST(WriteBluetoothAddressTest, UnknownAddressIsNeverWrittenButThePauseStillRuns) {
    for (const BluetoothAddress& unknown : {kNoAddress, BluetoothAddress{}}) {
        SCOPED_TRACE(unknown[0]);
        DialogRig rig;
        rig.serial.AddPort("COM1");
        rig.dlg->m_btAddress = unknown;
        rig.dlg->m_report.addressRestore = AddressRestore::Acknowledged;
        rig.dlg->WriteBluetoothAddress();
        EXPECT_TRUE(rig.serial.Log().empty());
        // The restart command after it goes out as long after the flash as with a write.
        EXPECT_EQ(rig.clock.Sleeps(), (std::vector<std::uint32_t>{2000}));
        EXPECT_EQ(rig.dlg->m_report.addressRestore, AddressRestore::NothingToRestore);
    }
}

TEST(WriteBluetoothAddressTest, BusyPortIsTriedAgainForAFewSeconds) {
    // Busy for the first three tries, then free: the address still goes out.
    DialogRig rig;
    rig.serial.AddPort("COM1").busy = true;
    rig.serial.QueueRead("COM1", "$PMTK010,002*2D\r\n");
    rig.dlg->m_btAddress = kReplied;
    int pauses = 0;
    rig.clock.SetHook([&](std::uint32_t) {
        if (++pauses == 3) rig.serial.PortNamed("COM1").busy = false;
    });
    rig.dlg->WriteBluetoothAddress();
    EXPECT_EQ(rig.clock.Sleeps(), (std::vector<std::uint32_t>{250, 250, 250, 2000}));
    EXPECT_EQ(rig.serial.Written("COM1"), "$PMTK392,0A1B2C,3D4E5F*3C\r\n");
    EXPECT_EQ(rig.dlg->m_report.addressRestore, AddressRestore::Acknowledged);
    EXPECT_EQ(rig.serial.OpenHandles(), 0);
}

TEST(WriteBluetoothAddressTest, OnlyTheBridgeTheAddressWasReadThroughGetsIt) {
    struct BridgeCase {
        const char* name;
        std::string atRead;                  // the serial number the read step found
        std::optional<std::string> atWrite;  // the port's now; nothing: the port is gone
        AddressRestore outcome;
        std::string locationAtRead = {};  // the bridge's USB location; empty: not told
        std::string locationAtWrite = {};
    };
    const BridgeCase cases[] = {
        {"the same bridge", "SA", "SA", AddressRestore::Acknowledged},
        {"the same bridge, plugged in again", "SA", "SA", AddressRestore::AnotherLogger,
         "bus 1, device 5", "bus 1, device 9"},
        {"the same bridge in the same place", "SA", "SA", AddressRestore::Acknowledged,
         "bus 1, device 5", "bus 1, device 5"},
        {"no serial number, plugged in again", "", "", AddressRestore::AnotherLogger,
         "bus 1, device 5", "bus 1, device 6"},
        {"another logger took the port name", "SA", "SB", AddressRestore::AnotherLogger},
        {"another bridge without a serial number", "SA", "", AddressRestore::AnotherLogger},
        {"the port is no longer listed", "SA", std::nullopt, AddressRestore::AnotherLogger},
        {"no serial number at the read: nothing to tell apart", "", "SB",
         AddressRestore::Acknowledged},
    };
    for (const BridgeCase& c : cases) {
        SCOPED_TRACE(c.name);
        DialogRig rig;
        rig.serial.AddPort("COM1");
        rig.serial.QueueRead("COM1", "$PMTK010,002*2D\r\n");
        if (c.atWrite) {
            LinuxSerialDevice device;
            device.devicePath = "/dev/ttyUSB0";
            device.portName = "COM1";
            device.usb = true;
            device.usbSerial = *c.atWrite;
            device.usbLocation = c.locationAtWrite;
            rig.ports.linuxDevices.push_back(device);
        }
        rig.dlg->m_btAddress = kReplied;
        rig.dlg->m_report.portSerial = c.atRead;
        rig.dlg->m_report.portLocation = c.locationAtRead;

        rig.dlg->WriteBluetoothAddress();

        EXPECT_EQ(rig.dlg->m_report.addressRestore, c.outcome);
        const bool written = c.outcome == AddressRestore::Acknowledged;
        EXPECT_EQ(rig.serial.Written("COM1"), written ? "$PMTK392,0A1B2C,3D4E5F*3C\r\n" : "");
        EXPECT_EQ(rig.dlg->m_report.portSerialNow, written ? "" : c.atWrite.value_or(""));
        EXPECT_EQ(rig.serial.OpenHandles(), 0);
        EXPECT_EQ(rig.dlg->m_hPort, 0u);
    }
}

TEST(WriteBluetoothAddressTest, PortThatNeverOpensSendsNothingAndSaysSo) {
    DialogRig rig;
    rig.dlg->m_btAddress = kReplied;
    rig.dlg->WriteBluetoothAddress();
    EXPECT_EQ(rig.serial.Log(), std::vector<std::string>(20, "open-failed COM1"));
    EXPECT_EQ(rig.clock.Sleeps(), Repeat(250, 19));
    EXPECT_EQ(rig.dlg->m_hPort, 0u);
    EXPECT_EQ(rig.dlg->m_report.addressRestore, AddressRestore::PortNotOpened);
}

}  // namespace
}  // namespace skylift::test
