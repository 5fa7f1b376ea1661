#pragma once
// Which logger is behind a port, when the logger does not tell its address.
// A USB bridge's serial number or a stored address is only a hint: the rules
// here say when such a hint is certain enough for a remembered address to be
// written into a logger. The dialog and the command line both decide by them.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "tool/bluetooth_address.h"
#include "tool/logger_memory.h"

namespace skylift {

// What the system tells about the USB bridge behind a port.
struct PortIdentity {
    std::string serial;       // the bridge's serial number; empty: none told
    std::string usbLocation;  // its bus and device address; empty: not told
    // Other ports present now whose bridge reports the same serial number.
    std::size_t otherPortsWithSerial = 0;
};

// What speaks against a serial number naming one logger, the first that holds.
enum class SerialDoubt {
    None,
    NoSerial,             // the bridge tells none
    Placeholder,          // a maker's default, or too plain to be one unit's own
    SharedSerial,         // met here with two different addresses
    SerialOnAnotherPort,  // another port present now reports it too
};

// A maker's default left in every unit (Silicon Labs CP210x "0001", the
// counterfeit FT232R "A50285BI", counting digits), one shorter than four
// characters, or one character repeated. Compared without regard to case.
bool IsPlaceholderSerial(std::string_view serial);

SerialDoubt DoubtAboutSerial(const LoggerMemory& memory, const PortIdentity& port);

// A doubt that is known, not just a missing proof: the serial number is shared,
// here or now. No standing choice of the owner (--address-from-copy) overrides it.
bool IsKnownAmbiguity(SerialDoubt doubt);

// The address remembered for the port's serial number, when nothing speaks
// against the serial and exactly one logger was met with it.
std::optional<BluetoothAddress> CertainRememberedAddress(const LoggerMemory& memory,
                                                         const PortIdentity& port);

// The dialog's own rule for the last stored address: given only while the
// memory has met that one logger alone and the serial number is not known to
// be shared.
bool StoredCopyFitsTheOnlyLogger(const LoggerMemory& memory, const BluetoothAddress& last,
                                 SerialDoubt doubt);

// Whether the port still leads to the bridge it led to before: the serial
// number and, where the system told it both times, the USB location agree.
// A replugged bridge gets a new device address.
bool SameBridge(const PortIdentity& before, const PortIdentity& now);

// What the memory held when a batch began, for its updates: an entry written
// by a sibling of the same batch is no proof of anything.
struct RememberedAtStart {
    LoggerMemory memory;
    std::string storedCopy;  // the last address's text as it was stored
};

// The memory decisions rest on: the one at the batch's start where there is
// one, with the shared serial numbers learned since (they only add doubt).
LoggerMemory MemoryForDecisions(const LoggerMemory& now,
                                const std::optional<RememberedAtStart>& atStart);

// The snapshot as a file's text and back; nothing for text that is not one.
inline constexpr std::size_t kMaxMemoryAtStartText = kMaxLoggerMemoryText + 64;
std::string FormatRememberedAtStart(const RememberedAtStart& snapshot);
std::optional<RememberedAtStart> ParseRememberedAtStart(std::string_view text);

// The stored copy's text into an address: six pairs of hexadecimal digits,
// bytes 0 to 5, either case, one separator character between pairs (17
// characters). Nothing for any other text, which then counts as no copy.
std::optional<BluetoothAddress> ParseStoredAddressText(std::string_view text);

}  // namespace skylift
