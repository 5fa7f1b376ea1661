#include "test_files.h"

#include <cstdio>
#include <filesystem>
#include <random>
#include <system_error>

#include "dialog/crc32.h"
#include "rom_side.h"

namespace skylift::sim {

namespace {
constexpr std::size_t kAgentSize = 8192;
}  // namespace

std::string SimAgentBytes() {
    std::string agent =
        "skylift-sim download agent 4.0 (made by the simulator, not for a device)\n";
    // A fixed pattern, so every copy is the same file.
    std::uint32_t state = 0x5EED1234;
    while (agent.size() < kAgentSize) {
        state = state * 1664525u + 1013904223u;
        agent.push_back(static_cast<char>(state >> 24));
    }
    return agent;
}

bool WriteTestFiles(const std::string& folder, std::uint32_t imageBody, std::uint32_t flashSize,
                    std::string& error) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) {
        error = folder + ": " + ec.message();
        return false;
    }
    const fs::path dir(folder);
    for (const char* name : {kSimAgentName, kScatterName, kTestImageName}) {
        if (fs::exists(fs::symlink_status(dir / name, ec))) {
            error = (dir / name).string() + " exists already; remove it first";
            return false;
        }
    }

    char scatter[160];
    std::snprintf(scatter, sizeof scatter,
                  "# skylift-sim: the whole simulated flash (%u bytes) for the firmware\n"
                  "ROM 0x00000000 0x%08X\n",
                  flashSize, flashSize);
    std::string text(scatter);

    std::string image(imageBody, '\0');
    std::mt19937 random(std::random_device{}());
    for (auto& c : image) c = static_cast<char>(random());
    const std::uint32_t crc = Crc32(imageBody, image.data());
    for (int i = 0; i < 4; ++i) image.push_back(static_cast<char>((crc >> (8 * i)) & 0xFF));
    const std::string agent = SimAgentBytes();

    const auto write = [&](const char* name, const std::string& bytes) {
        return WriteFileAtomically((dir / name).string(),
                                   reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                   bytes.size(), error);
    };
    return write(kSimAgentName, agent) && write(kScatterName, text) && write(kTestImageName, image);
}

}  // namespace skylift::sim
