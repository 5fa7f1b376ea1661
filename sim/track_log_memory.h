#pragma once
// The simulated logger's log memory: sectors of 64 KiB, each with its header,
// filled with the records of a generated track in the layout that GPSBabel's
// "mtk-bin" reader takes. The track is computed, not random, so a test can
// compute it again and compare what a converter makes of a saved copy.

#include <cstdint>
#include <optional>
#include <vector>

namespace skylift::sim {

struct TrackPoint {
    std::uint32_t time = 0;  // UTC seconds since 1970
    double latitude = 0;
    double longitude = 0;
    float height = 0;   // metres
    float speed = 0;    // km/h
    float heading = 0;  // degrees
};

// The first points of one track: a ride of 5 s steps from 2026-03-15 09:00:00 UTC.
std::vector<TrackPoint> GenerateTrack(std::uint32_t count);

struct TrackLogShape {
    std::uint32_t memorySize = 2 * 1024 * 1024;  // a power of two, at least one sector
    std::uint32_t points = 3000;
    // The track begins at this point of the generated ride (another trip of it).
    std::uint32_t firstPoint = 0;
    bool overwrite = false;  // when full: start again at the first sector (else stop)
    // The memory as given (a file's bytes, the rest erased) instead of a generated
    // track; its write address is writeAddress, or where the given bytes end.
    std::vector<std::uint8_t> given;
    std::optional<std::uint32_t> writeAddress;  // told instead of the real one
};

class TrackLogMemory {
  public:
    static constexpr std::uint32_t kSectorSize = 0x10000;
    static constexpr std::uint32_t kHeaderSize = 0x200;
    // UTC, fix, latitude, longitude, height, speed, heading, reason.
    static constexpr std::uint32_t kFormatBits = 0x0002007F;
    static constexpr std::uint32_t kRecordSize = 38;  // fields, "*" and the check byte
    static constexpr std::uint32_t kPeriodTenths = 50;
    // Records of a sector, leaving at least four erased bytes at its end, where
    // a reader sees that the sector's records are over.
    static constexpr std::uint32_t kRecordsPerSector =
        (kSectorSize - kHeaderSize - 4) / kRecordSize;

    explicit TrackLogMemory(const TrackLogShape& shape);

    const std::vector<std::uint8_t>& Bytes() const { return m_bytes; }
    std::uint32_t Size() const { return static_cast<std::uint32_t>(m_bytes.size()); }
    std::uint32_t WriteAddress() const { return m_writeAddress; }
    bool Full() const { return m_full; }
    bool Overwrite() const { return m_overwrite; }
    // The points the memory holds from its first sector on, in the order they lie.
    const std::vector<TrackPoint>& PointsHeld() const { return m_held; }

    // Everything erased, as after a firmware update.
    void Erase();

  private:
    void StartSector(std::uint32_t sector);
    void CloseSector(std::uint32_t sector, std::uint32_t records);
    void WriteRecord(std::uint32_t address, const TrackPoint& point);

    std::vector<std::uint8_t> m_bytes;
    std::uint32_t m_writeAddress = 0;
    bool m_full = false;
    bool m_overwrite = false;
    std::vector<TrackPoint> m_held;
};

}  // namespace skylift::sim
