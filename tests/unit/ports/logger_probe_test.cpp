#include "ports/logger_probe.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/fake_serial_port.h"
#include "support/virtual_clock.h"

namespace skylift {
namespace {

constexpr char kAnswer[] = "$PMTK001,0,3*30\r\n";
constexpr char kChatter[] =
    "$GPGGA,120000.000,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*57\r\n";

struct ProbeRig {
    test::FakeSerialPortApi serial;
    test::VirtualClock clock;

    std::vector<ProbeResult> Probe(const std::vector<ProbeCandidate>& candidates) {
        return ProbeForLogger(serial, clock, candidates,
                              [] { return std::string("held elsewhere"); });
    }
};

TEST(LoggerProbe, TakesThePortThatAnswersTheTestPacket) {
    ProbeRig rig;
    rig.serial.AddPort("/dev/ttyUSB0");
    rig.serial.AddPort("/dev/ttyUSB1");
    rig.serial.QueueRead("/dev/ttyUSB1", "");
    rig.serial.QueueRead("/dev/ttyUSB1", std::string(kChatter) + "$PMTK001,0");
    rig.serial.QueueRead("/dev/ttyUSB1", ",3*30\r\n");

    const auto results = rig.Probe({{"COM3", "/dev/ttyUSB0"}, {"COM4", "/dev/ttyUSB1"}});
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0].verdict, ProbeVerdict::Silent);
    EXPECT_EQ(results[1].verdict, ProbeVerdict::Answered);
    const auto answering = AnsweringPorts(results);
    ASSERT_EQ(answering.size(), 1u);
    EXPECT_EQ(answering[0].port.portName, "COM4");

    for (const char* path : {"/dev/ttyUSB0", "/dev/ttyUSB1"}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(rig.serial.Written(path), "$PMTK000*32\r\n");
        EXPECT_EQ(rig.serial.PortNamed(path).baud, kProbeBaud);
    }
    EXPECT_EQ(rig.serial.OpenAttempts(),
              (std::vector<std::string>{"/dev/ttyUSB0", "/dev/ttyUSB1"}));
    EXPECT_EQ(rig.serial.OpenHandles(), 0) << "every probed port is closed again";
    // A silent port costs its whole second; the answering one four polls (a read
    // takes 80 bytes at most, so the chatter's tail needs a read of its own).
    EXPECT_EQ(rig.clock.NowMs(), kProbeAnswerMs + 4 * kProbePollMs);
}

TEST(LoggerProbe, AnAnswerAfterTheSecondDoesNotCount) {
    for (const bool inTime : {true, false}) {
        SCOPED_TRACE(inTime);
        ProbeRig rig;
        rig.serial.AddPort("/tmp/logger");
        const std::uint32_t silentPolls = kProbeAnswerMs / kProbePollMs - (inTime ? 1 : 0);
        for (std::uint32_t i = 0; i < silentPolls; ++i) rig.serial.QueueRead("/tmp/logger", "");
        rig.serial.QueueRead("/tmp/logger", kAnswer);
        const auto results = rig.Probe({{"COM7", "/tmp/logger"}});
        EXPECT_EQ(results.at(0).verdict, inTime ? ProbeVerdict::Answered : ProbeVerdict::Silent);
        EXPECT_LE(rig.clock.NowMs(), kProbeAnswerMs);
        for (std::uint32_t ms : rig.clock.Sleeps()) EXPECT_EQ(ms, kProbePollMs);
    }
}

TEST(LoggerProbe, APortThatCannotBeOpenedSaysWhyAndTheNextIsStillProbed) {
    ProbeRig rig;
    rig.serial.AddPort("/dev/ttyUSB0").busy = true;
    rig.serial.AddPort("/dev/ttyUSB1");
    rig.serial.QueueRead("/dev/ttyUSB1", kAnswer);
    const auto results =
        rig.Probe({{"COM3", "/dev/ttyUSB0"}, {"COM4", "/dev/ttyUSB1"}, {"COM5", "/dev/gone"}});
    ASSERT_EQ(results.size(), 3u);
    EXPECT_EQ(results[0].verdict, ProbeVerdict::NotOpened);
    EXPECT_EQ(results[0].openFailure, "held elsewhere");
    EXPECT_EQ(results[1].verdict, ProbeVerdict::Answered);
    EXPECT_EQ(results[2].verdict, ProbeVerdict::NotOpened);
    EXPECT_EQ(rig.serial.Written("/dev/ttyUSB0"), "");
}

TEST(LoggerProbe, ARefusedLineSpeedIsSaidAsSuchNotAsSilence) {
    ProbeRig rig;
    rig.serial.AddPort("/dev/ttyUSB0").refusesSpeed = true;
    rig.serial.QueueRead("/dev/ttyUSB0", kAnswer);
    const auto results = rig.Probe({{"COM3", "/dev/ttyUSB0"}});
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].verdict, ProbeVerdict::SpeedRefused);
    EXPECT_EQ(DescribeProbeVerdict(results[0].verdict), "refused 38400 bit/s");
    EXPECT_EQ(rig.serial.Written("/dev/ttyUSB0"), "");
    EXPECT_EQ(rig.serial.OpenHandles(), 0);
    EXPECT_TRUE(AnsweringPorts(results).empty());
}

TEST(TestPacketAnswerReader, KnowsTheAnswerOnlyWhenItIsWholeAndRight) {
    struct Case {
        const char* name;
        std::vector<std::string> reads;
        bool answered;
    };
    const std::string overlong(SentenceAssembler::kCapacity + 100, 'x');
    const std::vector<Case> cases = {
        {"whole", {kAnswer}, true},
        {"byte by byte", {"$", "PMTK0", "01,0,", "3*", "30", "\r", "\n"}, true},
        {"after chatter", {kChatter, kAnswer}, true},
        {"noise before the dollar", {"\x01\xff garbage$PMTK001,0,3*30\r\n"}, true},
        {"after an overlong line", {overlong + "\r\n" + kAnswer}, true},
        {"LF without CR", {"$PMTK001,0,3*30\n"}, true},
        {"line not ended yet", {"$PMTK001,0,3*30"}, false},
        {"wrong checksum", {"$PMTK001,0,3*31\r\n"}, false},
        {"another result", {"$PMTK001,0,2*31\r\n"}, false},
        {"the packet echoed", {"$PMTK000*32\r\n"}, false},
        {"answer inside an overlong line", {overlong + kAnswer}, false},
        {"chatter only", {kChatter, kChatter}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestPacketAnswerReader reader;
        bool answered = false;
        for (const std::string& read : c.reads) {
            answered = reader.Add(reinterpret_cast<const std::uint8_t*>(read.data()), read.size());
        }
        EXPECT_EQ(answered, c.answered);
        // Nothing more added: the reader still knows.
        EXPECT_EQ(reader.Add(nullptr, 0), c.answered);
    }
}

TEST(LoggerProbe, OnlyUsbPortsAndTheUsersEntriesAreCandidates) {
    auto device = [](std::string path, std::string name, bool usb, bool entered) {
        LinuxSerialDevice d;
        d.devicePath = std::move(path);
        d.portName = std::move(name);
        d.usb = usb;
        d.entered = entered;
        return d;
    };
    const std::vector<LinuxSerialDevice> devices = {
        device("/dev/ttyS0", "COM1", false, false),   device("/dev/ttyUSB0", "COM2", true, false),
        device("/dev/ttyS1", "COM3", false, true),    device("/dev/pts/4", "COM9", false, true),
        device("/dev/ttyAMA0", "COM4", false, false),
    };
    const auto candidates = ProbeCandidatesOf(devices);
    std::vector<std::string> paths;
    for (const auto& c : candidates) paths.push_back(c.portName + "=" + c.devicePath);
    EXPECT_EQ(paths, (std::vector<std::string>{"COM2=/dev/ttyUSB0", "COM3=/dev/ttyS1",
                                               "COM9=/dev/pts/4"}));
}

}  // namespace
}  // namespace skylift
