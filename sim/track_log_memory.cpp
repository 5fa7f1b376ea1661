#include "track_log_memory.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace skylift::sim {

namespace {

constexpr std::uint32_t kTrackStart = 1773565200;  // 2026-03-15 09:00:00 UTC
constexpr std::uint32_t kStepSeconds = 5;
constexpr double kStartLatitude = 48.137154;
constexpr double kStartLongitude = 11.576124;
constexpr double kMetresPerDegree = 111320.0;
constexpr double kPi = 3.14159265358979323846;

constexpr std::uint16_t kFixSps = 0x0002;
constexpr std::uint16_t kReasonTime = 0x0001;
// The header's mode word: the log's status bits when the sector was begun.
constexpr std::uint16_t kModeStopWhenFull = 0x0106;
constexpr std::uint16_t kModeOverwrite = 0x0102;
constexpr std::uint32_t kHeaderCheckAt = 0x1FA;

void PutLe(std::uint8_t* at, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

}  // namespace

std::vector<TrackPoint> GenerateTrack(std::uint32_t count) {
    std::vector<TrackPoint> track;
    track.reserve(count);
    double latitude = kStartLatitude;
    double longitude = kStartLongitude;
    for (std::uint32_t i = 0; i < count; ++i) {
        TrackPoint point;
        point.time = kTrackStart + i * kStepSeconds;
        point.latitude = latitude;
        point.longitude = longitude;
        point.height = static_cast<float>(520.0 + 12.0 * std::sin(i / 97.0));
        point.speed = static_cast<float>(18.0 + 4.0 * std::sin(i / 23.0));
        point.heading = static_cast<float>(std::fmod(70.0 + 50.0 * std::sin(i / 180.0), 360.0));
        track.push_back(point);
        const double metres = point.speed / 3.6 * kStepSeconds;
        const double heading = point.heading * kPi / 180.0;
        latitude += metres * std::cos(heading) / kMetresPerDegree;
        longitude +=
            metres * std::sin(heading) / (kMetresPerDegree * std::cos(latitude * kPi / 180.0));
    }
    return track;
}

TrackLogMemory::TrackLogMemory(const TrackLogShape& shape)
    : m_bytes(std::max(shape.memorySize, kSectorSize), 0xFF), m_overwrite(shape.overwrite) {
    if (!shape.given.empty()) {
        const std::size_t size = std::min(shape.given.size(), m_bytes.size());
        std::copy(shape.given.begin(), shape.given.begin() + static_cast<std::ptrdiff_t>(size),
                  m_bytes.begin());
        m_writeAddress = shape.writeAddress.value_or(static_cast<std::uint32_t>(size));
        return;
    }
    const std::uint32_t sectors = Size() / kSectorSize;
    std::vector<std::vector<TrackPoint>> held(sectors);
    std::uint32_t sector = 0;
    std::uint32_t records = 0;
    if (shape.points > 0) StartSector(0);
    std::vector<TrackPoint> track = GenerateTrack(shape.firstPoint + shape.points);
    track.erase(track.begin(), track.begin() + shape.firstPoint);
    for (const TrackPoint& point : track) {
        if (records == kRecordsPerSector) {
            CloseSector(sector, records);
            sector = (sector + 1) % sectors;
            if (sector == 0 && !m_overwrite) {
                m_full = true;
                sector = sectors - 1;
                break;
            }
            StartSector(sector);
            held[sector].clear();
            records = 0;
        }
        WriteRecord(sector * kSectorSize + kHeaderSize + records * kRecordSize, point);
        held[sector].push_back(point);
        ++records;
    }
    if (shape.points > 0)
        m_writeAddress = sector * kSectorSize + kHeaderSize + records * kRecordSize;
    for (const auto& points : held) m_held.insert(m_held.end(), points.begin(), points.end());
    if (shape.writeAddress) m_writeAddress = *shape.writeAddress;
}

void TrackLogMemory::Erase() {
    std::fill(m_bytes.begin(), m_bytes.end(), 0xFF);
    m_writeAddress = 0;
    m_full = false;
    m_held.clear();
}

void TrackLogMemory::StartSector(std::uint32_t sector) {
    std::uint8_t* header = m_bytes.data() + sector * kSectorSize;
    std::fill(header, header + kSectorSize, 0xFF);
    PutLe(header + 0, 0xFFFF, 2);  // records: unknown while the sector is written
    PutLe(header + 2, kFormatBits, 4);
    PutLe(header + 6, m_overwrite ? kModeOverwrite : kModeStopWhenFull, 2);
    PutLe(header + 8, kPeriodTenths, 4);
    PutLe(header + 12, 0, 4);  // distance
    PutLe(header + 16, 0, 4);  // speed
    CloseSector(sector, 0xFFFF);
}

void TrackLogMemory::CloseSector(std::uint32_t sector, std::uint32_t records) {
    std::uint8_t* header = m_bytes.data() + sector * kSectorSize;
    PutLe(header, records, 2);
    std::uint8_t check = 0;
    for (std::uint32_t i = 0; i < kHeaderCheckAt; ++i) check ^= header[i];
    header[kHeaderCheckAt] = '*';
    header[kHeaderCheckAt + 1] = check;
    PutLe(header + kHeaderCheckAt + 2, 0xBBBBBBBB, 4);
}

void TrackLogMemory::WriteRecord(std::uint32_t address, const TrackPoint& point) {
    std::uint8_t* at = m_bytes.data() + address;
    std::uint8_t* p = at;
    PutLe(p, point.time, 4);
    p += 4;
    PutLe(p, kFixSps, 2);
    p += 2;
    PutLe(p, std::bit_cast<std::uint64_t>(point.latitude), 8);
    p += 8;
    PutLe(p, std::bit_cast<std::uint64_t>(point.longitude), 8);
    p += 8;
    PutLe(p, std::bit_cast<std::uint32_t>(point.height), 4);
    p += 4;
    PutLe(p, std::bit_cast<std::uint32_t>(point.speed), 4);
    p += 4;
    PutLe(p, std::bit_cast<std::uint32_t>(point.heading), 4);
    p += 4;
    PutLe(p, kReasonTime, 2);
    p += 2;
    std::uint8_t check = 0;
    for (const std::uint8_t* q = at; q < p; ++q) check ^= *q;
    *p++ = '*';
    *p = check;
}

}  // namespace skylift::sim
