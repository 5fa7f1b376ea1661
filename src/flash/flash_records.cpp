/*
 * Fills the port, agent and image records that RunFlashDownload hands to the library's download
 * call. Each builder clears its record and then writes fields at fixed offsets, with handles and
 * callback tokens supplied by the caller. ReadRecordWord undoes WriteRecordWord; both go byte by
 * byte, so neither the host's byte order nor a field's alignment matters.
 */
#include "flash/flash_records.h"

namespace skylift {

namespace {
constexpr std::uint32_t kFixedLimit = 0x0FFFFFFF;
}

std::uint32_t ReadRecordWord(const std::uint8_t* record, std::size_t offset) {
    // Each byte is widened before its shift, since a plain byte would become a signed int and 0x80
    // shifted by 24 would reach the sign bit. Bytes 78 56 34 12 give 0x12345678.
    return static_cast<std::uint32_t>(record[offset]) |
           static_cast<std::uint32_t>(record[offset + 1]) << 8 |
           static_cast<std::uint32_t>(record[offset + 2]) << 16 |
           static_cast<std::uint32_t>(record[offset + 3]) << 24;
}

void WriteRecordWord(std::uint8_t* record, std::size_t offset, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) record[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

void BuildFlashPortSettings(FlashPortSettings& record, int portNumber) {
    record.fill(0);
    record[flash_field::kPortNumber] = static_cast<std::uint8_t>(portNumber & 0xFF);
    WriteRecordWord(record.data(), 4, 6);
    WriteRecordWord(record.data(), 8, kFixedLimit);
    WriteRecordWord(record.data(), 12, kFixedLimit);
}

void BuildFlashAgentArgs(FlashAgentArgs& record, FlashHandle agent,
                         const FlashCallbackTokens& callbacks, FlashToken self) {
    // The caller's array starts uninitialised, so without this the bytes not written below would
    // hold leftover stack contents.
    record.fill(0);
    std::uint8_t* r = record.data();
    WriteRecordWord(r, flash_field::kAgentHandle, agent);
    WriteRecordWord(r, flash_field::kAgentInit, callbacks.init);
    WriteRecordWord(r, flash_field::kAgentInitCompanion, callbacks.companion);
    WriteRecordWord(r, flash_field::kAgentProgress, callbacks.progress);
    WriteRecordWord(r, flash_field::kAgentProgressCompanion, callbacks.companion);
    WriteRecordWord(r, 52, kFixedLimit);
    WriteRecordWord(r, 56, 1);
    // The token stands for this record's own address and resolves only while the caller's scope
    // for it lives.
    WriteRecordWord(r, flash_field::kAgentSelf, self);
    r[340] = 1;
    WriteRecordWord(r, 344, 1);
}

void BuildFlashImageArgs(FlashImageArgs& record, FlashHandle download,
                         const FlashCallbackTokens& callbacks) {
    record.fill(0);
    std::uint8_t* r = record.data();
    WriteRecordWord(r, flash_field::kImageHandle, download);
    WriteRecordWord(r, flash_field::kImageInit, callbacks.init);
    WriteRecordWord(r, flash_field::kImageInitCompanion, callbacks.companion);
    WriteRecordWord(r, flash_field::kImageProgress, callbacks.progress);
    WriteRecordWord(r, flash_field::kImageProgressCompanion, callbacks.companion);
    WriteRecordWord(r, 392, 1);
    WriteRecordWord(r, 416, 1);
    WriteRecordWord(r, 432, 0x00100000);
}

}  // namespace skylift
