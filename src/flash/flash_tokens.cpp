/*
 * Keeps a process-wide table of 64 counted slots that ties 32-bit tokens to pointer values.
 * Registering shares or takes a slot, resolving searches the slots in use, and the last release
 * frees the slot for another pointer. One mutex guards the table; the two helpers do not lock it
 * themselves, so their callers must hold it.
 */
#include "flash/flash_tokens.h"

#include <array>
#include <mutex>

namespace skylift {

namespace {

constexpr bool kAddressesFit = sizeof(std::uintptr_t) <= sizeof(FlashToken);
// Tokens of a 64-bit program: a recognisable base plus the slot, so that a
// stray small number or a truncated address is not taken for one.
constexpr FlashToken kTokenBase = 0x5C1F0000;
constexpr std::size_t kSlots = 64;

struct Slot {
    std::uintptr_t value = 0;
    unsigned uses = 0;
};

std::mutex g_mutex;
std::array<Slot, kSlots> g_slots;

FlashToken TokenOfSlot(std::size_t index) {
    if constexpr (kAddressesFit) {
        return static_cast<FlashToken>(g_slots[index].value);
    } else {
        // Slot 3, for example, gives 0x5C1F0003.
        return kTokenBase + static_cast<FlashToken>(index);
    }
}

Slot* SlotOfToken(FlashToken token) {
    if (token == 0) return nullptr;
    for (std::size_t i = 0; i < kSlots; ++i) {
        // The use count matters here: a freed slot still computes the same token on 64-bit builds
        // and would match without it.
        if (g_slots[i].uses > 0 && TokenOfSlot(i) == token) return &g_slots[i];
    }
    return nullptr;
}

}  // namespace

FlashToken RegisterFlashPointer(std::uintptr_t value) {
    if (value == 0) return 0;
    std::lock_guard lock(g_mutex);
    std::size_t freeSlot = kSlots;
    for (std::size_t i = 0; i < kSlots; ++i) {
        if (g_slots[i].uses > 0 && g_slots[i].value == value) {
            ++g_slots[i].uses;
            return TokenOfSlot(i);
        }
        // Notes the first free slot but keeps scanning, because the same value may sit in a later
        // slot and must share it.
        if (g_slots[i].uses == 0 && freeSlot == kSlots) freeSlot = i;
    }
    if (freeSlot == kSlots) return 0;
    g_slots[freeSlot] = Slot{value, 1};
    return TokenOfSlot(freeSlot);
}

void ReleaseFlashToken(FlashToken token) {
    std::lock_guard lock(g_mutex);
    if (Slot* slot = SlotOfToken(token)) {
        if (--slot->uses == 0) slot->value = 0;
    }
}

std::uintptr_t ResolveFlashToken(FlashToken token) {
    std::lock_guard lock(g_mutex);
    const Slot* slot = SlotOfToken(token);
    return slot ? slot->value : 0;
}

}  // namespace skylift
