#include "track_log_commands.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstdio>

#include "nmea.h"

namespace skylift::sim {

namespace {

constexpr std::uint32_t kMaxAnswerBytes = 0x800;
// An answer is handed to the line this long before the one ahead of it has left.
constexpr std::chrono::milliseconds kHandOverLead{20};
constexpr char kHexDigits[] = "0123456789ABCDEF";

constexpr std::uint32_t kStatusLogging = 0x02;
constexpr std::uint32_t kStatusStopWhenFull = 0x04;
constexpr std::uint32_t kStatusEnabled = 0x100;
constexpr std::uint32_t kStatusFull = 0x800;

std::chrono::nanoseconds LineTime(std::size_t characters, std::uint32_t speed) {
    return std::chrono::nanoseconds(characters * 10'000'000'000ull / speed);
}

std::optional<std::uint32_t> Hex32(std::string_view text) {
    std::uint32_t value = 0;
    if (text.empty() || text.size() > 8) return std::nullopt;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::string Ack(const std::string& command, int flag) {
    return NmeaSentence("PMTK001,182," + command + "," + std::to_string(flag));
}

}  // namespace

TrackLogCommands::TrackLogCommands(const TrackLogOptions& options)
    : m_memory(options.shape), m_loggingOn(options.loggingOn), m_faults(options.faults) {}

std::uint32_t TrackLogCommands::Status() const {
    std::uint32_t status = kStatusEnabled;
    if (m_loggingOn && !m_memory.Full()) status |= kStatusLogging;
    if (!m_memory.Overwrite()) status |= kStatusStopWhenFull;
    if (m_memory.Full()) status |= kStatusFull;
    return status;
}

std::optional<TrackLogFaults::Kind> TrackLogCommands::FaultFor(std::uint64_t answer) const {
    for (const auto& fault : m_faults.answers)
        if (fault.answer == answer || (fault.onward && answer > fault.answer)) return fault.kind;
    return std::nullopt;
}

void TrackLogCommands::Query(LoggerLink& link, const std::string& which) {
    char value[16] = {};
    if (which == "6") {
        std::snprintf(value, sizeof value, "%d", m_memory.Overwrite() ? 1 : 2);
    } else if (which == "7") {
        std::snprintf(value, sizeof value, "%u", static_cast<unsigned>(Status()));
    } else if (which == "8") {
        std::snprintf(value, sizeof value, "%08X", static_cast<unsigned>(m_memory.WriteAddress()));
    } else if (which == "9" && !m_faults.noFlashId) {
        // Maker C2, type 20, capacity 2^CC bytes.
        const int capacity = std::countr_zero(m_memory.Size());
        std::snprintf(value, sizeof value, "C220%02XC2", capacity);
    } else {
        link.Send(Ack("2", which == "9" ? 1 : 0));
        return;
    }
    link.Send(NmeaSentence("PMTK182,3," + which + "," + value) + Ack("2", 3));
}

bool TrackLogCommands::OnSentence(LoggerLink& link, const std::string& body, SimTime now) {
    if (body.rfind("PMTK182,", 0) != 0) return false;
    if (m_faults.unsupported) {
        link.Send(NmeaSentence("PMTK001,182,1"));
        return true;
    }
    std::vector<std::string> fields;
    for (std::size_t start = 8;;) {
        const std::size_t comma = body.find(',', start);
        fields.push_back(body.substr(start, comma - start));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    const std::string& command = fields[0];
    if (command == "2" && fields.size() == 2) {
        Query(link, fields[1]);
    } else if (command == "4" && fields.size() == 1) {
        m_loggingOn = true;
        link.Note("logging on");
        link.Send(Ack("4", 3));
    } else if (command == "5" && fields.size() == 1) {
        m_loggingOn = false;
        link.Note("logging off");
        link.Send(Ack("5", 3));
    } else if (command == "6") {
        m_memory.Erase();
        link.Note("the log memory is ERASED");
        link.Send(Ack("6", 3));
    } else if (command == "7" && fields.size() == 3) {
        const auto start = Hex32(fields[1]);
        const auto length = Hex32(fields[2]);
        if (!start || !length || *length == 0 || *length % 2 != 0 ||
            std::uint64_t{*start} + *length > m_memory.Size()) {
            link.Send(Ack("7", 0));
            return true;
        }
        m_stream = Stream{*start, *start + *length, now, now};
        OnTick(link, now);
    } else {
        link.Send(Ack(command, 0));
    }
    return true;
}

void TrackLogCommands::OnTick(LoggerLink& link, SimTime now) {
    while (m_stream && now >= m_stream->due) {
        Stream& stream = *m_stream;
        const std::uint32_t length = std::min(kMaxAnswerBytes, stream.end - stream.next);
        const auto fault = FaultFor(m_answers++);
        if (fault == TrackLogFaults::Kind::kVanish) {
            link.Note("the port vanishes in the middle of the log read");
            m_stream.reset();
            link.Vanish();
            return;
        }
        std::uint32_t address = stream.next;
        if (fault == TrackLogFaults::Kind::kWrongAddress) address += kMaxAnswerBytes;
        std::string body = "PMTK182,8,";
        char field[16];
        std::snprintf(field, sizeof field, "%08X,", static_cast<unsigned>(address));
        body += field;
        body.reserve(body.size() + 2 * length);
        for (std::uint32_t i = 0; i < length; ++i) {
            std::uint8_t byte = m_memory.Bytes()[stream.next + i];
            if (m_faults.wrongByteAt == stream.next + i) byte ^= 0x5A;
            body += kHexDigits[byte >> 4];
            body += kHexDigits[byte & 0x0F];
        }
        std::string line = NmeaSentence(body);
        if (fault == TrackLogFaults::Kind::kBadChecksum) {
            char& digit = line[line.size() - 3];
            digit = digit == '0' ? '1' : '0';
        }
        if (m_speed > kFirmwareBaud && m_faults.garbleFastEvery > 0 &&
            ++m_fastAnswers % m_faults.garbleFastEvery == 0) {
            // A bit lost on the fast line, in the middle of the data.
            line[line.size() / 2] ^= 0x01;
        }
        if (fault != TrackLogFaults::Kind::kDrop) {
            link.Send(line);
            stream.lineFree = std::max(stream.lineFree, now) + LineTime(line.size(), m_speed);
            stream.due = stream.lineFree - kHandOverLead;
        }
        stream.next += length;
        if (stream.next == stream.end) {
            link.Send(Ack("7", 3));
            m_stream.reset();
        }
    }
}

std::optional<SimTime> TrackLogCommands::NextDeadline() const {
    if (!m_stream) return std::nullopt;
    return m_stream->due;
}

}  // namespace skylift::sim
