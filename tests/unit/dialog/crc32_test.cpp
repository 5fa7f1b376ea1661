#include "dialog/crc32.h"

#include <gtest/gtest.h>

#include <string>

#include "support/firmware_image.h"

namespace skylift::test {
namespace {

std::uint32_t BitwiseCrc32(const std::string& bytes) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char b : bytes) {
        crc ^= b;
        for (int i = 0; i < 8; ++i) crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
    }
    return crc ^ 0xFFFFFFFFu;
}

TEST(Crc32, KnownValues) {
    EXPECT_EQ(Crc32(9, "123456789"), 0xCBF43926u);
    EXPECT_EQ(Crc32(0, ""), 0u);
    EXPECT_EQ(Crc32(1, "a"), 0xE8B7BE43u);
}

// Every length around the block sizes of both ways of computing, at odd offsets.
TEST(Crc32, EachWayMatchesTheBitwiseDefinition) {
    const std::string data = RandomBody(4096 + 64, 7);
    for (std::uint32_t offset : {0u, 1u, 3u, 13u}) {
        for (std::uint32_t length = 0; length < 300; ++length) {
            const std::string bytes = data.substr(offset, length);
            const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
            const std::uint32_t expected = BitwiseCrc32(bytes);
            ASSERT_EQ(Crc32(length, bytes.data()), expected) << "length " << length;
            ASSERT_EQ(detail::Crc32Slicing(0xFFFFFFFFu, p, length) ^ 0xFFFFFFFFu, expected);
            if (detail::Crc32HasClmul()) {
                ASSERT_EQ(detail::Crc32Clmul(0xFFFFFFFFu, p, length) ^ 0xFFFFFFFFu, expected)
                    << "length " << length << " offset " << offset;
            }
        }
    }
    const std::string large = RandomBody(819200, 9);
    EXPECT_EQ(Crc32(static_cast<std::uint32_t>(large.size()), large.data()), BitwiseCrc32(large));
}

}  // namespace
}  // namespace skylift::test
