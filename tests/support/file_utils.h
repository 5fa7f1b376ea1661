#pragma once

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

namespace skylift::test {

// The whole content of a file, or nothing when it cannot be read.
inline std::optional<std::string> ReadFileBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Everything written to a temporary stream, from its start; the stream is closed.
inline std::string ReadBack(std::FILE* stream) {
    std::rewind(stream);
    std::string text;
    char chunk[4096];
    for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, stream)) > 0;)
        text.append(chunk, n);
    std::fclose(stream);
    return text;
}

}  // namespace skylift::test
