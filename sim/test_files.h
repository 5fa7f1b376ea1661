#pragma once
// The files a demonstration or a test of the update needs, made by the
// simulator itself: its download agent, a scatter file for its flash, and a
// firmware image (a random body with its CRC-32, least significant byte first).

#include <cstdint>
#include <string>

namespace skylift::sim {

inline constexpr char kSimAgentName[] = "DA_MT3329_SIM.bin";
inline constexpr char kScatterName[] = "scat.txt";
inline constexpr char kTestImageName[] = "test-image.bin";
inline constexpr std::uint32_t kDefaultImageBody = 819200;

// The simulator's download agent: any bytes do, the boot ROM only stores them.
std::string SimAgentBytes();

// Writes the three files into folder (created if missing). Existing files are
// left alone and refused. False with error set.
bool WriteTestFiles(const std::string& folder, std::uint32_t imageBody, std::uint32_t flashSize,
                    std::string& error);

}  // namespace skylift::sim
