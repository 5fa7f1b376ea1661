/*
 * A simulated logger chip is driven byte by byte through its three stages: firmware, boot ROM and
 * agent. The stage decides how bytes are understood, so a test first calls IntoBootRom or
 * IntoAgent, and the latter runs the former. Wire owns the model, feeds it, collects its answers
 * and records the speed changes it announces.
 */
#include "boot_rom_model.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace skylift::test {
namespace {

using Bytes = std::vector<std::uint8_t>;

struct Wire {
    sim::BootRomModel model;
    std::vector<std::uint32_t> speeds;

    explicit Wire(sim::BootFaults faults = {}) : model(std::move(faults)) {
        // The listener captures this, so a copied or moved Wire would go on reporting to the old
        // object.
        model.SetSpeedListener([this](std::uint32_t s) { speeds.push_back(s); });
    }
    Bytes Send(const Bytes& bytes) {
        model.Receive(bytes.data(), bytes.size());
        Bytes out;
        // TakeOutput empties the queue, so each answer belongs to this call alone. The speed of
        // each byte is dropped here; a test that needs it must call the model directly.
        for (const auto& b : model.TakeOutput()) out.push_back(b.value);
        return out;
    }
    Bytes Send(const std::string& text) { return Send(Bytes(text.begin(), text.end())); }
    void IntoBootRom() {
        Send("$GPGGA,junk*00\r\n$PMTK180*3B\r\n");
        // Each start byte is answered by its complement: 0xA0 gives 0x5F, 0x0A gives 0xF5. A
        // failed ASSERT leaves only this helper, not the calling test.
        ASSERT_EQ(Send(Bytes{0xA0, 0xA0, 0x0A, 0x50, 0x05}), (Bytes{0x5F, 0x5F, 0xF5, 0xAF, 0xFA}));
    }
    void IntoAgent() {
        IntoBootRom();
        // Four address bytes, four bytes for a count of 16-bit words, here 1, then the word
        // itself.
        Send(Bytes{0xA1, 0, 0, 0x0C, 0, 0, 0, 0, 1, 0x12, 0x34});
        const Bytes report = Send(Bytes{0xA8, 0, 0, 0x0C, 0x00});
        // The five command bytes come back first, so the agent's report starts at index 5.
        ASSERT_EQ(report.size(), 5u + 20u);
        ASSERT_EQ(report[5], 0xC0);
    }
};

TEST(BootRomModel, FirmwareWaitsForTheRestartSentenceOnly) {
    Wire wire;
    // The right checksum is 3B. With 3C the sentence is ignored, and the 0xA0 after it gets no
    // answer.
    EXPECT_TRUE(wire.Send("$PMTK180*3C\r\n\xA0").empty());
    EXPECT_EQ(wire.model.Speed(), 38400u);
    wire.IntoBootRom();
    EXPECT_EQ(wire.speeds, (std::vector<std::uint32_t>{115200}));
}

TEST(BootRomModel, EchoesCommandsStoresWordsAndSumsThem) {
    Wire wire;
    wire.IntoBootRom();
    const Bytes write = {0xA1, 0, 0, 0x0C, 0, 0, 0, 0, 2, 0x12, 0x34, 0xAB, 0xCD};
    EXPECT_EQ(wire.Send(write), write);
    const Bytes sum = {0xA4, 0, 0, 0x0C, 0, 0, 0, 0, 2};
    Bytes expected = sum;
    // The sum is an XOR over the words, high and low bytes apart: 0xB9 and 0xF9 here.
    expected.push_back(0x12 ^ 0xAB);
    expected.push_back(0x34 ^ 0xCD);
    EXPECT_EQ(wire.Send(sum), expected);
    // Words travel high byte first but are stored low byte first.
    EXPECT_EQ(wire.model.StoredAgent(4), (Bytes{0x34, 0x12, 0xCD, 0xAB}));
    EXPECT_EQ(wire.Send(Bytes{0x77}), Bytes{});  // not a command
}

TEST(BootRomModel, AgentChangesSpeedOnlyToWhatItAccepts) {
    sim::BootFaults faults;
    faults.agentSpeeds = {460800};
    Wire wire(faults);
    wire.IntoAgent();
    EXPECT_EQ(wire.Send(Bytes{0xD2, 1, 0}), Bytes{0xA5});
    wire.model.Receive(Bytes{0xD2, 2, 0}.data(), 3);
    const auto out = wire.model.TakeOutput();
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0].value, 0x5A);
    // The switch falls between these two bytes: 0xCC still leaves at the old speed, 0xAA at the
    // new one.
    EXPECT_EQ(out[1].value, 0xCC);
    EXPECT_EQ(out[1].speed, 115200u);
    EXPECT_EQ(out[2].value, 0xAA);
    EXPECT_EQ(out[2].speed, 460800u);
    EXPECT_EQ(wire.Send(Bytes{0xC0, 0x5A}), (Bytes{0xC0, 0x5A}));
    EXPECT_EQ(wire.Send(Bytes{0x42}), Bytes{0xA5});  // unknown command
}

TEST(BootRomModel, WritesPacketsCheckedByTheirSumAndSaysWhatItExpects) {
    Wire wire;
    wire.IntoAgent();
    EXPECT_EQ(wire.Send(Bytes{0xD3, 1, 0, 0, 0, 0x10, 0, 0, 0, 0x10}), Bytes{0xA5});  // odd length
    // The second address is inclusive: 0x10 to 0x13 is four bytes, while 0x10 to 0x10 above is
    // one.
    wire.Send(Bytes{0xD3, 1, 0, 0, 0, 0x10, 0, 0, 0, 0x13});
    EXPECT_EQ(wire.Send(Bytes{0xD5, 0, 0, 0, 2}), (Bytes{0x5A, 0x5A}));
    // Two data bytes and two sum bytes make a packet.
    EXPECT_EQ(wire.model.Expecting(), 4u);
    EXPECT_EQ(wire.Send(Bytes{1, 2, 0, 4}), Bytes{0xA5});  // wrong sum
    // After a refusal the same packet is sent again; 1 + 2 gives the sum 3.
    EXPECT_EQ(wire.Send(Bytes{1, 2, 0, 3}), Bytes{0x69});
    EXPECT_EQ(wire.Send(Bytes{3, 4, 0, 7}), (Bytes{0x69, 0x5A, 0x5A}));
    EXPECT_EQ(wire.model.Expecting(), 0u);
    // The fifth byte shows that nothing was written past the end of the range.
    EXPECT_EQ(Bytes(wire.model.Flash().begin() + 0x10, wire.model.Flash().begin() + 0x15),
              (Bytes{1, 2, 3, 4, 0xFF}));
    wire.Send(Bytes{0xD9});
    EXPECT_EQ(wire.model.Restarts(), 1);
    EXPECT_EQ(wire.model.Speed(), 38400u);
}

}  // namespace
}  // namespace skylift::test
