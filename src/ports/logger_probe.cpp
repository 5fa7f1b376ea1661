#include "ports/logger_probe.h"

#include <algorithm>
#include <iterator>

#include "device/sentences.h"

namespace skylift {

namespace {

ProbeVerdict ProbeOne(SerialPortApi& serial, Clock& clock, PortHandle port) {
    if (!serial.ConfigureLine(port, kProbeBaud)) return ProbeVerdict::SpeedRefused;
    serial.SetupQueues(port, kInQueueSize, kOutQueueSize);
    serial.SetNonWaitingTimeouts(port);
    // Whatever waited in the port before the packet is no answer to it.
    serial.Purge(port);
    std::uint32_t written = 0;
    if (!serial.Write(port, kTestPacket.Bytes(), kTestPacket.Size(), &written)) {
        return ProbeVerdict::Silent;
    }
    TestPacketAnswerReader reader;
    for (std::uint32_t waited = 0; waited < kProbeAnswerMs; waited += kProbePollMs) {
        clock.SleepMs(kProbePollMs);
        std::uint8_t buffer[kReceiveBufferSize];
        std::uint32_t got = 0;
        if (!serial.Read(port, buffer, kReadCount, &got)) return ProbeVerdict::Silent;
        if (reader.Add(buffer, std::min(got, kReadCount))) return ProbeVerdict::Answered;
    }
    return ProbeVerdict::Silent;
}

}  // namespace

bool TestPacketAnswerReader::Add(const std::uint8_t* bytes, std::size_t count) {
    while (count > 0) {
        const std::span<std::uint8_t> room = m_lines.Room();
        const std::size_t take = std::min(count, room.size());
        std::copy(bytes, bytes + take, room.begin());
        m_lines.Commit(take);
        bytes += take;
        count -= take;
        while (const auto line = m_lines.Next()) {
            if (line->overlong) continue;
            const auto body = CheckedSentenceBodyAfterNoise(line->text);
            if (body && *body == kTestPacketAnswerBody) m_answered = true;
        }
    }
    return m_answered;
}

std::vector<ProbeCandidate> ProbeCandidatesOf(const std::vector<LinuxSerialDevice>& devices) {
    std::vector<ProbeCandidate> candidates;
    for (const LinuxSerialDevice& device : devices) {
        if (device.usb || device.entered)
            candidates.push_back({device.portName, device.devicePath});
    }
    return candidates;
}

std::vector<ProbeResult> ProbeForLogger(SerialPortApi& serial, Clock& clock,
                                        const std::vector<ProbeCandidate>& candidates,
                                        const std::function<std::string()>& openFailure) {
    std::vector<ProbeResult> results;
    for (const ProbeCandidate& candidate : candidates) {
        ProbeResult result;
        result.port = candidate;
        // By its path: a device that came after the port table was made has a
        // name in the listing only.
        const PortHandle port = serial.Open(candidate.devicePath);
        if (port == kInvalidPortHandle) {
            result.verdict = ProbeVerdict::NotOpened;
            if (openFailure) result.openFailure = openFailure();
        } else {
            result.verdict = ProbeOne(serial, clock, port);
            serial.Purge(port);
            serial.Close(port);
        }
        results.push_back(std::move(result));
    }
    return results;
}

std::string DescribeProbeVerdict(ProbeVerdict verdict) {
    switch (verdict) {
        case ProbeVerdict::Answered:
            return "answered";
        case ProbeVerdict::Silent:
            return "did not answer";
        case ProbeVerdict::NotOpened:
            return "cannot be opened";
        case ProbeVerdict::SpeedRefused:
            break;
    }
    return "refused " + std::to_string(kProbeBaud) + " bit/s";
}

std::vector<ProbeResult> AnsweringPorts(const std::vector<ProbeResult>& results) {
    std::vector<ProbeResult> answering;
    std::copy_if(results.begin(), results.end(), std::back_inserter(answering),
                 [](const ProbeResult& r) { return r.verdict == ProbeVerdict::Answered; });
    return answering;
}

}  // namespace skylift
