#pragma once
// Log memory laid out as the logger writes it, for the track log's tests: each
// sector a closed header and records with their "*" and checksum (time, fix,
// latitude, longitude, height, speed, heading and reason: 38 bytes), the last
// sector open and filled up to the write address. Record values follow the
// address, so two memories differ wherever their records do.

#include <cstdint>
#include <vector>

namespace skylift::test {

inline constexpr std::uint32_t kTestFlash = 0x40000;  // 256 KiB, four sectors
inline constexpr std::uint32_t kTestSector = 0x10000;
inline constexpr std::uint32_t kTestFormatBits = 0x0002007F;
inline constexpr std::uint32_t kTestRecordSize = 38;
inline constexpr std::uint32_t kTestRecordsPerSector = (kTestSector - 0x200 - 4) / kTestRecordSize;

inline void PutRecord(std::vector<std::uint8_t>& memory, std::uint32_t at, std::uint32_t seed) {
    std::uint8_t check = 0;
    for (std::uint32_t i = 0; i < kTestRecordSize - 2; ++i) {
        memory[at + i] = static_cast<std::uint8_t>((seed * 131 + i * 7) ^ (seed >> 8));
        check ^= memory[at + i];
    }
    memory[at + kTestRecordSize - 2] = '*';
    memory[at + kTestRecordSize - 1] = check;
}

inline void PutHeader(std::vector<std::uint8_t>& memory, std::uint32_t sector,
                      std::uint16_t records, std::uint32_t formatBits = kTestFormatBits) {
    memory[sector] = static_cast<std::uint8_t>(records);
    memory[sector + 1] = static_cast<std::uint8_t>(records >> 8);
    for (int i = 0; i < 4; ++i)
        memory[sector + 2 + i] = static_cast<std::uint8_t>(formatBits >> (8 * i));
    memory[sector + 0x1FA] = '*';
    for (int i = 0x1FC; i < 0x200; ++i) memory[sector + i] = 0xBB;
}

// flashSize bytes, written up to writeAddress; seed makes another log's records.
inline std::vector<std::uint8_t> LogSectors(std::uint32_t flashSize, std::uint32_t writeAddress,
                                            std::uint32_t seed = 0) {
    std::vector<std::uint8_t> memory(flashSize, 0xFF);
    for (std::uint32_t sector = 0; sector < writeAddress; sector += kTestSector) {
        const bool open = writeAddress < sector + kTestSector;
        std::uint32_t records = 0;
        for (std::uint32_t at = sector + 0x200;
             records < kTestRecordsPerSector && at + kTestRecordSize <= writeAddress;
             at += kTestRecordSize, ++records)
            PutRecord(memory, at, seed + at);
        PutHeader(memory, sector, open ? 0xFFFF : static_cast<std::uint16_t>(records));
    }
    return memory;
}

}  // namespace skylift::test
