#pragma once
// Finding the logger by what it answers: where no driver names the logger's port
// (Linux), each candidate port is sent the firmware's test packet, and the port
// that answers it is the logger's.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "device/sentence_assembler.h"
#include "device/serial_port_api.h"
#include "framework/clock.h"
#include "ports/port_platform.h"
#include "tool/logger_sentences.h"

namespace skylift {

// The firmware's answer to the test packet (tool/logger_sentences.h).
inline constexpr char kTestPacketAnswerBody[] = "PMTK001,0,3";
// The firmware's line speed, and how long a port has to answer.
inline constexpr std::uint32_t kProbeBaud = 38400;
inline constexpr std::uint32_t kProbeAnswerMs = 1000;
inline constexpr std::uint32_t kProbePollMs = 25;

// Reads a port's bytes, in pieces of any size, until the test packet's answer has
// come as a whole sentence with a right checksum. Bounded: overlong lines are dropped.
class TestPacketAnswerReader {
  public:
    // True once the answer is among all the bytes added so far.
    bool Add(const std::uint8_t* bytes, std::size_t count);

  private:
    SentenceAssembler m_lines;
    bool m_answered = false;
};

struct ProbeCandidate {
    std::string portName;    // "COM3"
    std::string devicePath;  // "/dev/ttyUSB0", the name the port is opened by
};

// SpeedRefused: the driver would not set kProbeBaud, so nothing was sent.
enum class ProbeVerdict { Answered, Silent, NotOpened, SpeedRefused };

struct ProbeResult {
    ProbeCandidate port;
    ProbeVerdict verdict = ProbeVerdict::Silent;
    std::string openFailure;  // NotOpened: why, in words (may be empty)
};

// The ports that may be probed: those on USB and those the user entered in the
// port table. Any other (a ttyS port may be a console) is never opened.
std::vector<ProbeCandidate> ProbeCandidatesOf(const std::vector<LinuxSerialDevice>& devices);

// Sends each candidate the test packet at kProbeBaud, each opened exclusively and
// closed again before the next, and waits up to kProbeAnswerMs of the clock's time
// for its answer. openFailure is asked, right after an open failed, why it did.
std::vector<ProbeResult> ProbeForLogger(SerialPortApi& serial, Clock& clock,
                                        const std::vector<ProbeCandidate>& candidates,
                                        const std::function<std::string()>& openFailure = {});

// "answered", "did not answer", "cannot be opened", "refused 38400 bit/s".
std::string DescribeProbeVerdict(ProbeVerdict verdict);

// The results whose port answered.
std::vector<ProbeResult> AnsweringPorts(const std::vector<ProbeResult>& results);

}  // namespace skylift
