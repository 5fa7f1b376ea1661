#pragma once
// The four callbacks that the flash library calls while the download runs, and
// the calling convention they share with it.

#include <cstdint>

// The library calls back in the Windows API convention on 32-bit Windows (the
// callee removes the arguments); elsewhere there is one convention.
#if defined(_WIN32) && !defined(_WIN64)
#define SKYLIFT_FLASH_CALL __stdcall
#else
#define SKYLIFT_FLASH_CALL
#endif

namespace skylift {

// Called once before a stage; the argument is the companion value of the record.
using FlashInitCallback = std::int32_t(SKYLIFT_FLASH_CALL*)(std::uint32_t companion);
// Called as a stage advances: the low 8 bits of percent count, the other three
// values (bytes done, bytes in all, companion value) are for whoever wants them.
using FlashProgressCallback = std::int32_t(SKYLIFT_FLASH_CALL*)(std::uint32_t percent,
                                                                std::uint32_t done,
                                                                std::uint32_t total,
                                                                std::uint32_t companion);

std::int32_t SKYLIFT_FLASH_CALL AgentInitCallback(std::uint32_t companion);
std::int32_t SKYLIFT_FLASH_CALL AgentProgressCallback(std::uint32_t percent, std::uint32_t done,
                                                      std::uint32_t total, std::uint32_t companion);
std::int32_t SKYLIFT_FLASH_CALL ImageInitCallback(std::uint32_t companion);
std::int32_t SKYLIFT_FLASH_CALL ImageProgressCallback(std::uint32_t percent, std::uint32_t done,
                                                      std::uint32_t total, std::uint32_t companion);

}  // namespace skylift
