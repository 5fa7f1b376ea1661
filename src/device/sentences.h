#pragma once
// The answers that the address exchanges look for, and the sizes of the receive
// buffer that every exchange polls into. What is sent is in tool/logger_sentences.h.

#include <cstddef>
#include <cstdint>

#include "tool/logger_sentences.h"

namespace skylift {

inline constexpr char kAddressReplyTag[] = "$PMTK592";
inline constexpr char kAcknowledgeTag[] = "$PMTK010";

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

}  // namespace skylift
