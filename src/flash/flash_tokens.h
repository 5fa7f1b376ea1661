#pragma once
// Pointers in the download records are 32 bits wide. A 32-bit program puts the
// real address there (what the vendor's library expects). A 64-bit program
// cannot, and must never truncate a pointer: it registers the pointer in this
// process-wide table and puts the table's token in the field instead; the open
// flash engine, the only library a 64-bit program binds, resolves the token.
//
// On 32-bit builds the token is the address itself, and it is registered as
// well, so the engine never calls through a value that the program did not
// hand it. Token 0 is "no pointer". The table is small and bounded: repeated
// // registrations of the same pointer share one slot, and FlashTokenScope releases
// its registration when the download call that needed it has returned.

#include <cstdint>

namespace skylift {

using FlashToken = std::uint32_t;

// The token for a pointer value; the same value always gets the same token.
// 0 when value is 0 or the table is full.
FlashToken RegisterFlashPointer(std::uintptr_t value);
// Forgets a token (registrations are counted; the last release frees it).
void ReleaseFlashToken(FlashToken token);
// The pointer value of a token; 0 for 0 and for tokens never handed out.
std::uintptr_t ResolveFlashToken(FlashToken token);

// A token for as long as the scope lives.
class FlashTokenScope {
  public:
    explicit FlashTokenScope(std::uintptr_t value) : m_token(RegisterFlashPointer(value)) {}
    ~FlashTokenScope() { ReleaseFlashToken(m_token); }
    FlashTokenScope(const FlashTokenScope&) = delete;
    FlashTokenScope& operator=(const FlashTokenScope&) = delete;
    FlashToken token() const { return m_token; }

  private:
    FlashToken m_token;
};

}  // namespace skylift
