#pragma once
// The address memory as the command line shows it and asks about it.

#include <cstdio>
#include <ctime>
#include <string>

#include "dialog/skylift_dlg.h"

namespace skylift::cli {

// "2026-12-16 14:30" in local time; "an unknown day" for 0.
std::string DescribeWhen(std::int64_t secondsSince1970);

// One line per logger, the most recent first; "none" when empty. Shared serial
// numbers are marked so, and listed after the loggers.
void PrintLoggerMemory(const LoggerMemory& memory, std::FILE* out);
void PrintSharedSerials(const LoggerMemory& memory, std::FILE* out);

// After an update that wrote no address: the addresses known here, and the
// command that writes the right one (setCommand holds "ADDRESS" for it).
void PrintKnownAddresses(const LoggerMemory& memory, const std::string& setCommand, std::FILE* err);

// The question on a terminal: in and out are the terminal. True for yes; false
// at once when a stop is asked for (the caller sees StopRequested()).
bool AskForStoredCopy(const StoredCopyOffer& offer, std::FILE* in, std::FILE* out);

// The command line's answer to an offer: asked on a terminal, else the owner's
// standing choice (--address-from-copy), which no known ambiguity yields to.
bool DecideStoredCopy(const StoredCopyOffer& offer, bool addressFromCopy, std::FILE* in,
                      std::FILE* out);

// Whether both in and out are terminals, so the owner can be asked.
bool CanAsk(std::FILE* in, std::FILE* out);

}  // namespace skylift::cli
