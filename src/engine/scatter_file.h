#pragma once
// The scatter file "scat.txt": which flash region the image goes to.
//
//   # comment            blank lines, comments and lines of only "{" or "}"
//   ROM 0x00000000 0x00100000     name, start address, optional maximum length
//
// The image is written at the start of the first region.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace skylift {

struct ScatterRegion {
    std::string name;
    std::uint32_t start = 0;
    std::optional<std::uint32_t> maxLength;
};

struct ScatterFile {
    std::vector<ScatterRegion> regions;
};

enum class ScatterError { kNone, kTooLarge, kBadLine, kNoRegion };

struct ScatterParse {
    std::optional<ScatterFile> file;
    ScatterError error = ScatterError::kNone;
    std::size_t line = 0;  // 1-based line of a kBadLine
};

// Bounds on outside input.
inline constexpr std::size_t kMaxScatterBytes = 64 * 1024;
inline constexpr std::size_t kMaxScatterRegions = 64;
inline constexpr std::size_t kMaxRegionName = 64;

ScatterParse ParseScatterFile(std::string_view text);

}  // namespace skylift
