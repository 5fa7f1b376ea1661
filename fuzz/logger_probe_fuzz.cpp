// What a port may answer the test packet with, in pieces of any size: the answer
// reader directly and through the probe's polling loop.

#include <cstdint>
#include <string>

#include "fuzz_rig.h"
#include "ports/logger_probe.h"
#include "support/fake_serial_port.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace skylift;
    TestPacketAnswerReader whole;
    whole.Add(data, size);

    // The loop: the input cut into reads at each 0x00 byte.
    test::FakeSerialPortApi serial;
    serial.AddPort("/dev/ttyUSB0");
    std::string read;
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == 0) {
            serial.QueueRead("/dev/ttyUSB0", read);
            read.clear();
        } else {
            read.push_back(static_cast<char>(data[i]));
        }
    }
    serial.QueueRead("/dev/ttyUSB0", read);
    fuzz::NullClock clock;
    ProbeForLogger(serial, clock, {{"COM3", "/dev/ttyUSB0"}});
    return 0;
}
