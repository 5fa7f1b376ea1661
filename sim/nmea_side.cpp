#include "nmea_side.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "framework/trace.h"
#include "nmea.h"

namespace skylift::sim {

namespace {

// Chatter is held back this long after an answer, so that an answer and a burst
// of chatter do not share one of the host's short reads.
constexpr std::chrono::milliseconds kQuietAfterAnswer{200};

// One second of a chatty receiver's output, sent round and round; the time field
// (six characters at the start of GGA and RMC) is filled in as it goes.
constexpr const char* kFullOutput[] = {
    "GPGGA,120000.000,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,",
    "GPGLL,4807.038,N,01131.000,E,120000.000,A,A",
    "GPGSA,A,3,04,05,09,12,17,24,25,29,,,,,2.5,1.3,2.1",
    "GPGSV,3,1,12,04,77,045,42,05,45,120,38,09,32,210,35,12,15,300,30",
    "GPGSV,3,2,12,17,60,080,44,24,20,150,33,25,10,330,28,29,55,270,40",
    "GPGSV,3,3,12,31,05,010,20,02,12,100,25,06,08,190,22,10,03,250,18",
    "GPRMC,120000.000,A,4807.038,N,01131.000,E,0.0,0.0,150326,,,A",
    "GPVTG,0.0,T,,M,0.0,N,0.0,K,A",
};
constexpr std::uint32_t kLineBytesPerSecond = 38400 / 10;
// "$", "*", two digits, CR LF around a body.
constexpr std::size_t kFrameBytes = 6;

}  // namespace

unsigned MaxNmeaRate() {
    std::size_t longest = 0;
    for (const char* body : kFullOutput) longest = std::max(longest, std::strlen(body));
    return static_cast<unsigned>(kLineBytesPerSecond / (longest + kFrameBytes));
}

NmeaSide::NmeaSide(NmeaOptions options) : m_options(std::move(options)) {}

void NmeaSide::OnEnter(LoggerLink& link, SimTime now) {
    m_line.clear();
    m_overlong = false;
    m_pending.clear();
    m_nextChatter = now;
    // The speed is not kept over a restart.
    m_speed = m_entries == 0 ? m_options.startSpeed : kFirmwareBaud;
    if (m_trackLog != nullptr) {
        m_trackLog->Abandon();
        m_trackLog->SetLineSpeed(m_speed);
    }
    if (m_speed != kFirmwareBaud)
        link.Note("firmware left at " + std::to_string(m_speed) + " bit/s");
    link.Note("firmware running, address " + m_options.address);
    // A restarted firmware announces itself once; the first start has no host yet.
    if (m_entries++ > 0)
        SendLater(now + m_options.bootNoticeDelay,
                  NmeaSentence("PMTK011,MTKGPS") + NmeaSentence("PMTK010,001"));
}

void NmeaSide::SendLater(SimTime when, std::string text) {
    auto at = std::upper_bound(m_pending.begin(), m_pending.end(), when,
                               [](SimTime t, const Pending& p) { return t < p.when; });
    m_pending.insert(at, Pending{when, std::move(text)});
}

std::optional<SimTime> NmeaSide::NextDeadline() const {
    std::optional<SimTime> next;
    if (m_options.chatter) next = m_nextChatter;
    if (!m_pending.empty() && (!next || m_pending.front().when < *next))
        next = m_pending.front().when;
    if (const auto log = m_trackLog ? m_trackLog->NextDeadline() : std::nullopt)
        if (!next || *log < *next) next = log;
    return next;
}

std::string NmeaSide::Chatter() {
    const unsigned s = m_fixes++ % 60;
    char time[16];
    std::snprintf(time, sizeof time, "1200%02u.000", s);
    return NmeaSentence(std::string("GPGGA,") + time +
                        ",4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,") +
           NmeaSentence(std::string("GPRMC,") + time +
                        ",A,4807.038,N,01131.000,E,0.0,0.0,150326,,,A");
}

std::string NmeaSide::FullOutputSentence() {
    constexpr std::size_t kCount = sizeof kFullOutput / sizeof kFullOutput[0];
    std::string body = kFullOutput[m_sentences % kCount];
    const unsigned second = (m_sentences / kCount) % 60;
    ++m_sentences;
    const std::size_t time = body.find("120000.000");
    if (time != std::string::npos) {
        char seconds[3];
        std::snprintf(seconds, sizeof seconds, "%02u", second);
        body.replace(time + 4, 2, seconds);
    }
    return NmeaSentence(body);
}

void NmeaSide::OnTick(LoggerLink& link, SimTime now) {
    if (m_trackLog != nullptr) m_trackLog->OnTick(link, now);
    while (!m_pending.empty() && m_pending.front().when <= now) {
        link.Send(m_pending.front().text);
        m_pending.pop_front();
    }
    if (m_options.chatter && now >= m_nextChatter) {
        if (m_options.nmeaRate > 0) {
            // A full line does not fall quiet for the host's answers.
            link.Send(FullOutputSentence());
            m_nextChatter += std::chrono::microseconds(1000000 / m_options.nmeaRate);
            if (m_nextChatter < now) m_nextChatter = now;
            return;
        }
        if (now - m_lastAnswer >= kQuietAfterAnswer && m_pending.empty()) link.Send(Chatter());
        m_nextChatter = now + m_options.chatterPeriod;
    }
}

void NmeaSide::OnBytes(LoggerLink& link, std::span<const std::uint8_t> bytes, SimTime now) {
    for (std::uint8_t byte : bytes) {
        if (!m_overlong) m_line.push_back(byte);
        if (m_line.size() > kMaxLine) {
            // Nothing this long is a sentence: log what came and skip to the line end.
            link.LogReceived(m_line);
            m_line.clear();
            m_overlong = true;
        }
        if (byte != '\n') continue;
        if (m_overlong) {
            m_overlong = false;
            continue;
        }
        std::vector<std::uint8_t> raw;
        raw.swap(m_line);
        if (!OnSentence(link, raw, now)) return;
    }
}

bool NmeaSide::OnSentence(LoggerLink& link, const std::vector<std::uint8_t>& raw, SimTime now) {
    link.LogReceived(raw);
    std::string text(raw.begin(), raw.end());
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    const std::size_t start = text.find('$');
    if (start == std::string::npos) return true;
    const auto body = CheckedBody(std::string_view(text).substr(start));
    if (!body) {
        link.Note("ignored (checksum or form): " + skylift::EscapeBytes(raw.data(), raw.size()));
        return true;
    }
    return OnCommand(link, *body, now);
}

bool NmeaSide::OnCommand(LoggerLink& link, const std::string& body, SimTime now) {
    if (body == "PMTK492") {
        AnswerAddressRead(link, now);
        return true;
    }

    if (body.rfind("PMTK392,", 0) == 0) {
        // PMTK392,hhhhhh,hhhhhh
        WriteAddress(link, body.substr(8), now);
        return true;
    }

    if (body == "PMTK000") {
        // The test packet: answered whenever the firmware runs.
        m_lastAnswer = now;
        link.Send(NmeaSentence("PMTK001,0,3"));
        return true;
    }

    if (body == "PMTK605") {
        m_lastAnswer = now;
        const std::string& release =
            m_options.releaseBeforeFlash.empty() ? m_options.release : m_options.releaseBeforeFlash;
        link.Send(NmeaSentence("PMTK705," + release));
        return true;
    }

    if (body.rfind("PMTK251,", 0) == 0) {
        m_lastAnswer = now;
        SetSpeed(link, body.substr(8));
        return true;
    }

    if (m_trackLog != nullptr && m_trackLog->OnSentence(link, body, now)) return true;

    if (body == "PTVR837") {
        link.Note("post-update command: restarting");
        return !link.Restart(LoggerMode::Firmware, m_options.restartSilence);
    }

    if (body == "PMTK180") {
        link.Note("restarting into the boot ROM");
        return !link.Restart(LoggerMode::BootRom, m_options.bootRomEntry);
    }
    return true;
}

void NmeaSide::AnswerAddressRead(LoggerLink& link, SimTime now) {
    if (m_options.answer == NmeaOptions::Answer::None) return;
    const std::string digits =
        m_options.answer == NmeaOptions::Answer::AllFF ? "FFFFFFFFFFFF" : m_options.address;
    std::string reply = NmeaSentence("PMTK592," + digits);
    if (m_options.badReplyChecksum) {
        // One digit of the checksum off, as a flipped bit on the line would leave it.
        char& digit = reply[reply.size() - 3];
        digit = digit == '0' ? '1' : '0';
    }
    m_lastAnswer = now;
    if (m_options.noise) {
        reply = NmeaSentence("GPTXT,01") + reply +
                NmeaSentence("GPGSA,A,3,04,05,,,,,,,,,,,2.5,1.3,2.1");
    }
    if (m_options.splitReply) {
        const std::size_t half = reply.size() / 2;
        link.Send(reply.substr(0, half));
        SendLater(now + m_options.splitPause, reply.substr(half));
        m_lastAnswer = now + m_options.splitPause;
    } else {
        link.Send(reply);
    }
}

void NmeaSide::WriteAddress(LoggerLink& link, const std::string& fields, SimTime now) {
    const auto address = fields.size() == 13 && fields[6] == ','
                             ? NormalizedAddress(fields.substr(0, 6) + fields.substr(7))
                             : std::nullopt;
    if (!address) {
        link.Send(NmeaSentence("PMTK001,392,1"));
        return;
    }
    if (m_options.lostWrites > 0) {
        --m_options.lostWrites;
        m_options.address = "FFFFFFFFFFFF";
        link.Note("address write acknowledged but lost: " + *address);
    } else {
        m_options.address = *address;
        link.Note("address written: " + *address);
    }
    AcknowledgeAddressWrite(link, now);
}

void NmeaSide::AcknowledgeAddressWrite(LoggerLink& link, SimTime now) {
    const std::string ack = NmeaSentence("PMTK001,392,3") + NmeaSentence("PMTK010,002");
    m_lastAnswer = now;
    switch (m_options.ack) {
        case NmeaOptions::Ack::AtOnce:
            link.Send(ack);
            break;
        case NmeaOptions::Ack::Late:
            SendLater(now + m_options.lateAck, ack);
            m_lastAnswer = now + m_options.lateAck;
            break;
        case NmeaOptions::Ack::StartUpNotice:
            link.Send(NmeaSentence("PMTK010,001"));
            break;
        case NmeaOptions::Ack::None:
            break;
    }
}

void NmeaSide::SetSpeed(LoggerLink& link, const std::string& value) {
    static constexpr std::uint32_t kSpeeds[] = {4800, 9600, 14400, 19200, 38400, 57600, 115200};
    if (m_options.speedUnsupported) {
        link.Note("speed change ignored: " + value);
        return;
    }
    std::uint32_t speed = 0;
    for (const std::uint32_t known : kSpeeds)
        if (value == std::to_string(known)) speed = known;
    if (speed == 0) {
        link.Send(NmeaSentence("PMTK001,251,0"));
        return;
    }
    link.Send(NmeaSentence("PMTK001,251,3"));
    m_speed = speed;
    if (m_trackLog != nullptr) m_trackLog->SetLineSpeed(speed);
    link.Note("line speed now " + value + " bit/s");
}

}  // namespace skylift::sim
