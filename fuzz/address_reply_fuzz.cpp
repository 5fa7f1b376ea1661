// The address reply as one read leaves it in the receive buffer: the search, the
// completeness check and the reader, which writes terminators into the buffer.

#include <cstring>
#include <memory>

#include "device/sentences.h"
#include "fuzz_rig.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static auto* rig = new skylift::fuzz::FuzzRig;
    using skylift::kReadCount;
    using skylift::kReceiveBufferSize;
    // Heap, exactly the receive buffer's size, so any write past it is caught.
    auto buffer = std::make_unique<char[]>(kReceiveBufferSize);
    std::memset(buffer.get(), 0, kReceiveBufferSize);
    std::memcpy(buffer.get(), data, std::min<std::size_t>(size, kReadCount));

    rig->dlg.FindAddressReply(buffer.get(), kReadCount);
    char* reply = std::strstr(buffer.get(), skylift::kAddressReplyTag);
    if (reply != nullptr) {
        skylift::IsCompleteAddressReply(reply);
        rig->dlg.ParseAddressReply(reply);
    }
    // The reader on its own, from any byte where a tag might be.
    std::memset(buffer.get(), 0, kReceiveBufferSize);
    std::memcpy(buffer.get(), data, std::min<std::size_t>(size, kReadCount));
    rig->dlg.ParseAddressReply(buffer.get());

    // ParseHex on any terminated text.
    std::string text(reinterpret_cast<const char*>(data), size);
    rig->dlg.ParseHex(text.c_str());
    return 0;
}
