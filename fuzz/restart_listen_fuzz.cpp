// What a restarted logger may say, in pieces of any size: the line assembler,
// the sentence check, the release reader and the address read-back, through the
// listening loop itself.

#include <cstdint>
#include <string>

#include "device/restart_check.h"
#include "device/sentences.h"
#include "device/track_log_sentences.h"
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
    const AddressCheck address{"0A1B2C3D4E5F", "$PMTK392,0A1B2C,3D4E5F*3C\r\n", {}};
    ListenForRestart(serial, "COM7", 38400, clock, 5000, {}, &address);

    // A sentence anywhere in the input, checked where it starts.
    for (std::size_t at = text.find('$'); at != std::string::npos; at = text.find('$', at + 1))
        CheckedSentenceAt(text, at);
    return 0;
}
