#pragma once
// The answers that the address exchanges look for, and the sizes of the receive
// buffer that every exchange polls into. What is sent is in tool/logger_sentences.h.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "tool/logger_sentences.h"

namespace skylift {

inline constexpr char kAddressReplyTag[] = "$PMTK592";
inline constexpr char kAcknowledgeTag[] = "$PMTK010";
// What a restarted firmware says once it runs; it carries the acknowledgement's tag.
inline constexpr char kStartUpNoticeBody[] = "PMTK010,001";

// Every wait for an answer reads at most kReadCount bytes into a receive buffer
// of kReceiveBufferSize bytes cleared before each read.
inline constexpr std::size_t kReceiveBufferSize = 256;
inline constexpr std::uint32_t kReadCount = 80;

// The address field of a reply starts this far behind the tag's "$" and is cut
// after kReplyFieldLength characters by a terminator written into the buffer.
inline constexpr std::size_t kReplyFieldOffset = 9;
inline constexpr std::size_t kReplyFieldLength = 20;

// A tag found by the plain search of one read starts within the first kReadCount
// bytes; the reply reader may scan kReadCount + 7 bytes from there, and its
// terminator lies kReplyFieldOffset + kReplyFieldLength behind the tag.
static_assert(2 * kReadCount + 7 <= kReceiveBufferSize);
static_assert(kReadCount + kReplyFieldOffset + kReplyFieldLength < kReceiveBufferSize);

// Whether the reply at tag carries a whole address: a separator (and a doubled
// comma), twelve hexadecimal digits and the "*". A reply cut short by the end of
// a read would give an address with zeros for its missing digits, and writing
// that back after the flash would change the logger's Bluetooth address.
bool IsCompleteAddressReply(const char* tag);

// The twelve digits of a whole address reply at tag (see IsCompleteAddressReply),
// in the reply's order; nothing for an incomplete one.
std::optional<std::string_view> AddressReplyDigits(const char* tag);

// The checked body of the sentence that starts at text[at] ("$"), once it has
// come whole up to its checksum; nothing while it is cut off or when the
// checksum does not match. A garbled answer is no answer.
std::optional<std::string_view> CheckedSentenceAt(std::string_view text, std::size_t at);

}  // namespace skylift
