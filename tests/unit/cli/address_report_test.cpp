// What the command line says about the address after an update: every reply
// as it came, what was and was not read back and why, and the command that
// writes the address.
#include "cli/address_report.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/test_addresses.h"

namespace skylift::test {
namespace {

// The word ADDRESS is a slot: the cases below expect the printed command to carry the report's own
// address there, in the form 0A1B2C3D4E5F without colons.
constexpr char kSet[] = "skylift address --set ADDRESS --port COM3";

// Rewinds first, because the printing left the position at the end of the file. The result of
// fgetc stays an int until it has been compared with EOF, so a 0xFF byte is not taken for the end.
// The file stays open for the caller to close.
std::string FileText(std::FILE* file) {
    std::rewind(file);
    std::string text;
    for (int c = std::fgetc(file); c != EOF; c = std::fgetc(file)) text += static_cast<char>(c);
    return text;
}

// Runs the report once for each outcome of restore and read-back, with the output and error
// streams in separate temporary files, so that a message sent to the wrong stream fails the case.
TEST(AddressReport, SaysWhatWasWrittenAcknowledgedAndReadBack) {
    // The strings in out and err are parts to be found, not the whole text. An empty list asks
    // nothing of its stream.
    struct Case {
        const char* name;
        AddressRestore restore;
        AddressReadBack readBack;
        std::vector<std::string> replies;
        bool stopped;
        std::vector<std::string> out, err;
    };
    // Replies stand in the order they came, as 12 bare hex digits; the text is expected to show
    // them with colons. So 112233445566 followed by FFFFFFFFFFFF must be told as
    // 11:22:33:44:55:66, then FF:FF:FF:FF:FF:FF.
    const Case cases[] = {
        {"read back after a second write",
         AddressRestore::Acknowledged,
         AddressReadBack::SameAfterRewrite,
         {"FFFFFFFFFFFF", "0A1B2C3D4E5F"},
         false,
         {"read back after the restart as FF:FF:FF:FF:FF:FF; written once more, it read back as "
          "0A:1B:2C:3D:4E:5F"},
         {}},
        {"another address after the second write: each reply",
         AddressRestore::Acknowledged,
         AddressReadBack::Different,
         {"112233445566", "FFFFFFFFFFFF"},
         false,
         {},
         {"reported 11:22:33:44:55:66, then FF:FF:FF:FF:FF:FF as its Bluetooth address",
          "skylift address --set 0A1B2C3D4E5F --port COM3"}},
        {"acknowledged, the restarted logger silent",
         AddressRestore::Acknowledged,
         AddressReadBack::NoAnswer,
         {},
         false,
         {"written back; the logger acknowledged it"},
         {"not read back after the restart: the logger did not answer the address query"}},
        {"acknowledged, stopped before the restart was watched",
         AddressRestore::Acknowledged,
         AddressReadBack::NotAsked,
         {},
         true,
         {"written back; the logger acknowledged it"},
         {"not read back: the update was stopped before the restart was watched"}},
        {"not acknowledged, nothing read back",
         AddressRestore::NotAcknowledged,
         AddressReadBack::NoAnswer,
         {},
         false,
         {},
         {"did not acknowledge it. Write it with: skylift address --set 0A1B2C3D4E5F --port COM3"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UpdateReport report;
        report.address = kAddressA;
        report.addressSource = AddressSource::Logger;
        report.addressRestore = c.restore;
        report.restart.readBack = c.readBack;
        report.restart.replies = c.replies;
        report.stopped = c.stopped;
        std::FILE* out = std::tmpfile();
        std::FILE* err = std::tmpfile();

        cli::PrintAddressReport(report, kSet, out, err);

        const std::string said = FileText(out);
        const std::string warned = FileText(err);
        // Parts are looked up independently, so their order is not checked; a miss prints the
        // stream's whole text.
        for (const std::string& part : c.out) EXPECT_NE(said.find(part), std::string::npos) << said;
        for (const std::string& part : c.err)
            EXPECT_NE(warned.find(part), std::string::npos) << warned;
        // Holds for every case, the unacknowledged one included.
        EXPECT_EQ(said.find("could not be restored"), std::string::npos);
        std::fclose(out);
        std::fclose(err);
    }
}

// The serial number stays the same at first and just the location moves, from device 5 to device
// 9, so the location has to be what tells the change.
TEST(AddressReport, ABridgePluggedInAgainIsToldByItsUsbLocation) {
    UpdateReport report;
    report.portSerial = report.portSerialNow = "SIM-A";
    report.portLocation = "bus 1, device 5";
    report.portLocationNow = "bus 1, device 9";
    EXPECT_EQ(cli::BridgeChange(report),
              "the port's USB bridge now shows the USB location bus 1, device 9, not bus 1, "
              "device 5 that the address was read through: it was plugged in again, or another "
              "took its place");
    // Now both differ, and the new serial number must be named.
    report.portSerialNow = "SIM-B";
    EXPECT_NE(cli::BridgeChange(report).find("serial number SIM-B"), std::string::npos);
}

}  // namespace
}  // namespace skylift::test
