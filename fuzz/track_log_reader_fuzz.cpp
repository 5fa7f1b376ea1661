// The whole log reader against a port that answers every read with the fuzzer's
// bytes: whatever it hears, it ends, and keeps no more than the flash it believes in.

#include <atomic>

#include "device/track_log_reader.h"
#include "fuzz_rig.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace skylift;
    fuzz::ScriptedPort port;
    fuzz::NullClock clock;
    port.answer.assign(data, data + std::min<std::size_t>(size, 8192));
    TrackLogReaderOptions options;
    options.answerTimeoutMs = 50;
    options.retries = 1;
    TrackLogReader reader(port, clock, options);
    const TrackLogReading reading = reader.Read("COM1");
    if (reading.status == TrackLogStatus::kComplete && reading.data.size() > reading.flashSize)
        __builtin_trap();
    return 0;
}
