#pragma once
// What the real GPSBabel reads from a saved log: the times of its track points.

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "support/file_utils.h"
#include "support/run_program.h"
#include "track_log_memory.h"

namespace skylift::test {

inline bool HaveGpsBabel() { return std::filesystem::exists("/usr/bin/gpsbabel"); }

inline std::string TrackPointTime(std::uint32_t seconds) {
    const std::time_t t = seconds;
    std::tm tm{};
    gmtime_r(&t, &tm);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return text;
}

inline std::vector<std::string> TimesOf(const std::vector<sim::TrackPoint>& points) {
    std::vector<std::string> times;
    for (const sim::TrackPoint& point : points) times.push_back(TrackPointTime(point.time));
    return times;
}

// In the order GPSBabel gives them; a file it refuses (a damaged one) only fails
// the test when it must convert.
inline std::vector<std::string> GpsBabelTimes(const std::string& file, bool mustConvert = true) {
    const std::string gpx = file + ".gpx";
    const ProgramResult converted = RunProgram(
        "/usr/bin/gpsbabel", {"-t", "-w", "-i", "mtk-bin", "-f", file, "-o", "gpx", "-F", gpx}, 60);
    if (mustConvert) {
        EXPECT_EQ(converted.exitCode, 0) << converted.err;
    }
    const std::string text = ReadFileBytes(gpx).value_or("");
    std::filesystem::remove(gpx);
    std::vector<std::string> times;
    for (std::size_t at = text.find("<trkpt"); at != std::string::npos;
         at = text.find("<trkpt", at + 1)) {
        const std::size_t end = text.find("</trkpt>", at);
        const std::size_t time = text.find("<time>", at);
        if (time == std::string::npos || time > end) {
            times.emplace_back();
            continue;
        }
        times.push_back(text.substr(time + 6, text.find("</time>", time) - time - 6));
    }
    return times;
}

}  // namespace skylift::test
