// What a restarted logger may say, in pieces of any size: the line assembler,
// the sentence check and the release reader, through the listening loop itself.

#include <cstdint>
#include <string>

#include "device/track_log_sentences.h"
#include "device/restart_check.h"
#include "fuzz_rig.h"
#include "support/fake_serial_port.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace skylift;
    // The release reader on the whole input as one body.
    const std::string text(reinterpret_cast<const char*>(data), size);
    if (auto body = CheckedSentenceBody(text)) {
        if (auto release = ParseReleaseReply(*body)) DescribeRelease(*release);
    }
    ParseReleaseReply(text);

    // The loop: the input cut into reads at each 0x00 byte.
    test::FakeSerialPortApi serial;
    serial.AddPort("COM7");
    std::string read;
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == 0) {
            serial.QueueRead("COM7", read);
            read.clear();
        } else {
            read.push_back(static_cast<char>(data[i]));
        }
    }
    serial.QueueRead("COM7", read);
    fuzz::NullClock clock;
    ListenForRestart(serial, "COM7", 38400, clock, 5000);
    return 0;
}
