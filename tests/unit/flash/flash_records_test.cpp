/*
 * Compares the flash argument records byte by byte with their expected layout, then tests the
 * token table that lets pointers fit into 32-bit record fields. Records are filled with 0xEE
 * before they are built, so a byte the builder leaves unwritten shows up against the expected
 * zero. Tokens come from a table shared by the whole process, held either by a FlashTokenScope or
 * by a register and release pair.
 */
#include "flash/flash_records.h"

#include <gtest/gtest.h>

#include <vector>

#include "flash/flash_tokens.h"

namespace skylift::test {
namespace {

// Bytes are listed in memory order, low byte first: 0x11223344 appears as 44 33 22 11.
struct Field {
    std::size_t offset;
    std::vector<std::uint8_t> bytes;
};

// Every byte of the record: the listed fields, zero everywhere else.
template <std::size_t N>
void ExpectRecord(const std::array<std::uint8_t, N>& record, const std::vector<Field>& fields) {
    std::array<std::uint8_t, N> expected{};
    for (const auto& f : fields) {
        for (std::size_t i = 0; i < f.bytes.size(); ++i) expected[f.offset + i] = f.bytes[i];
    }
    for (std::size_t i = 0; i < N; ++i) {
        EXPECT_EQ(record[i], expected[i]) << "byte " << i;
    }
}

TEST(FlashRecords, PortSettingsCarryTheLowByteOfThePortAndTheFixedSettings) {
    FlashPortSettings record;
    record.fill(0xEE);  // nothing of an earlier content survives
    // Only 0x34 may arrive; the 0x12 must not spill into byte 1, which is expected to be zero.
    BuildFlashPortSettings(record, 0x1234);
    ExpectRecord(record, {{0, {0x34}},
                          {4, {6, 0, 0, 0}},
                          {8, {0xFF, 0xFF, 0xFF, 0x0F}},
                          {12, {0xFF, 0xFF, 0xFF, 0x0F}}});
}

TEST(FlashRecords, AgentArgsAreByteExact) {
    FlashAgentArgs record;
    record.fill(0xEE);
    // The braces hold the init callback, the progress callback and their shared companion, which
    // is why the C value is expected twice, at 24 and 32.
    BuildFlashAgentArgs(record, 0x11223344, {0xA1A2A3A4, 0xB1B2B3B4, 0xC1C2C3C4}, 0xD1D2D3D4);
    ExpectRecord(record, {{16, {0x44, 0x33, 0x22, 0x11}},
                          {20, {0xA4, 0xA3, 0xA2, 0xA1}},
                          {24, {0xC4, 0xC3, 0xC2, 0xC1}},
                          {28, {0xB4, 0xB3, 0xB2, 0xB1}},
                          {32, {0xC4, 0xC3, 0xC2, 0xC1}},
                          {52, {0xFF, 0xFF, 0xFF, 0x0F}},
                          {56, {1, 0, 0, 0}},
                          {336, {0xD4, 0xD3, 0xD2, 0xD1}},
                          {340, {1}},
                          {344, {1, 0, 0, 0}}});
}

TEST(FlashRecords, ImageArgsAreByteExact) {
    FlashImageArgs record;
    record.fill(0xEE);
    BuildFlashImageArgs(record, 0x01020304, {0xA1A2A3A4, 0xB1B2B3B4, 0xC1C2C3C4});
    ExpectRecord(record, {{0, {0x04, 0x03, 0x02, 0x01}},
                          {4, {0xA4, 0xA3, 0xA2, 0xA1}},
                          {8, {0xC4, 0xC3, 0xC2, 0xC1}},
                          {16, {0xB4, 0xB3, 0xB2, 0xB1}},
                          {20, {0xC4, 0xC3, 0xC2, 0xC1}},
                          {392, {1, 0, 0, 0}},
                          {416, {1, 0, 0, 0}},
                          {432, {0x00, 0x00, 0x10, 0x00}}});
}

TEST(FlashTokens, ResolveOnlyWhileRegisteredAndNeverTruncate) {
    int a = 0, b = 0;
    const auto pa = reinterpret_cast<std::uintptr_t>(&a);
    const auto pb = reinterpret_cast<std::uintptr_t>(&b);
    // Declared outside the block so that it can be tried again after its scopes have ended.
    FlashToken ta = 0;
    {
        const FlashTokenScope scopeA(pa);
        const FlashTokenScope scopeB(pb);
        // Registering an address again must yield the token it already has.
        const FlashTokenScope againA(pa);
        ta = scopeA.token();
        EXPECT_NE(ta, 0u);
        EXPECT_NE(scopeB.token(), ta);
        EXPECT_EQ(againA.token(), ta);
        EXPECT_EQ(ResolveFlashToken(ta), pa);
        EXPECT_EQ(ResolveFlashToken(scopeB.token()), pb);
        // Where pointers have 32 bits the token is the address itself.
        if (sizeof(void*) == 4) {
            EXPECT_EQ(ta, static_cast<FlashToken>(pa));
        }
    }
    EXPECT_EQ(ResolveFlashToken(ta), 0u);
    // Zero means no pointer in both directions.
    EXPECT_EQ(ResolveFlashToken(0), 0u);
    EXPECT_EQ(RegisterFlashPointer(0), 0u);
}

TEST(FlashTokens, AFullTableRefusesInsteadOfReusing) {
    // Enough distinct addresses to overflow the table, which the check on refused confirms.
    static int cells[100];
    std::vector<FlashToken> tokens;
    for (int& cell : cells)
        tokens.push_back(RegisterFlashPointer(reinterpret_cast<std::uintptr_t>(&cell)));
    std::size_t refused = 0;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        if (tokens[i] == 0) {
            ++refused;
        } else {
            EXPECT_EQ(ResolveFlashToken(tokens[i]), reinterpret_cast<std::uintptr_t>(&cells[i]));
        }
    }
    EXPECT_GT(refused, 0u);
    // No scope owns these tokens, and the table outlives the test, so keeping them would starve
    // later registrations.
    for (FlashToken t : tokens) ReleaseFlashToken(t);
    const FlashTokenScope again(reinterpret_cast<std::uintptr_t>(&cells[99]));
    EXPECT_NE(again.token(), 0u);
}

}  // namespace
}  // namespace skylift::test
