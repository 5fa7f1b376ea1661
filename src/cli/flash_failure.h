#pragma once
// What a failed flash tells the owner: the engine's reason, where it stopped,
// and the state it left the logger in.

#include <cstdio>
#include <optional>

#include "flash/flash_library.h"

namespace skylift::cli {

// The reason and the logger's state, on err. report: what the library told;
// nothing where it tells nothing (the vendor's library).
void PrintFlashFailure(const std::optional<FlashReport>& report, std::FILE* err);

}  // namespace skylift::cli
