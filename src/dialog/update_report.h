#pragma once
// What one update did, as data: filled by the update's steps as they run, read
// by every face (the dialog's status line shows texts; the command line tells
// the owner and chooses its exit code from this, never from a text it shows).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "device/restart_check.h"
#include "dialog/firmware_image.h"
#include "flash/flash_library.h"
#include "tool/bluetooth_address.h"
#include "tool/logger_identity.h"

namespace skylift {

// How an update ended.
enum class UpdateOutcome {
    NotRun,               // no update has ended since the report was reset
    NoImage,              // no image was chosen
    FlashUnavailable,     // the flash library cannot flash at all
    ImageUnreadable,      // the image cannot be opened or read, or its path is not usable
    ImageRefused,         // the image's trailer or size is wrong
    StagingFailed,        // the working copy beside the image cannot be made
    PortInUse,            // another program holds the logger's port
    WorkerNotStarted,     // the update's thread could not be started
    PortFailed,           // the port did not open for the address read
    AddressFailed,        // the address read stopped the update
    StoppedBeforeFlash,   // a stop came before the flash began: nothing was touched
    FlashFailed,          // the flash ran and failed
    ImageRefusedByFlash,  // the flash library refused the image itself
    AddressNotRestored,   // flashed, but the address is not certain to be back
    Succeeded,            // flashed, the address back, the logger restarted
};

// Where the address of an update came from.
enum class AddressSource {
    Unknown,     // neither the logger nor a stored copy gave one: six 0xFF bytes
    Logger,      // the logger answered the query
    Remembered,  // the address memory's entry for this port's serial number
    StoredCopy,  // the copy the last update stored, as the logger gave none
};

// What became of the address after the flash.
enum class AddressRestore {
    NothingToRestore,  // the address is unknown: nothing was sent
    Acknowledged,      // written and acknowledged by the logger
    NotAcknowledged,   // written, but no acknowledgement came
    PortNotOpened,     // the port stayed busy or missing: nothing was sent
    AnotherLogger,     // the port's USB bridge is not the one the address was read
                       // through: nothing was sent
};

struct UpdateReport {
    UpdateOutcome outcome = UpdateOutcome::NotRun;
    // Seconds since 1970: the press of the download button and the update's end; 0: not yet.
    std::int64_t startedAt = 0;
    std::int64_t endedAt = 0;

    // The port as the update opened it ("COM7", "//.//COM12") and its number.
    std::string port;
    int portNumber = 0;
    // The port's USB bridge as the address read found it: serial number and
    // bus location, where the system tells them.
    std::string portSerial;
    std::string portLocation;
    // What the port showed when the address was to go back, if another bridge.
    std::string portSerialNow;
    std::string portLocationNow;
    // What spoke against this port's serial number naming one logger.
    SerialDoubt serialDoubt = SerialDoubt::NoSerial;

    // The address kept across the flash, where it came from and whether it was
    // written back and acknowledged.
    BluetoothAddress address = {};
    AddressSource addressSource = AddressSource::Unknown;
    AddressRestore addressRestore = AddressRestore::NothingToRestore;

    // Why the image check refused, and the system's words for a file step that failed.
    ImageRefusal imageRefusal = ImageRefusal::None;
    ImageStatus imageStatus = ImageStatus::CannotOpen;
    std::string imageFailure;

    // The flash: whether it began, and what the library told of a failure
    // (nothing where it tells nothing, or nothing failed).
    bool flashStarted = false;
    std::optional<FlashReport> flashFailure;
    // A stop request ended or shortened the update.
    bool stopped = false;
    // The post-update command went out whole.
    bool postUpdateSent = false;
    // What the restarted logger said: its release and every address read back.
    RestartReport restart;

    // Files the update's face wrote for the owner (the log saved before it).
    std::vector<std::string> filesWritten;
};

// The outcome of an image the check refused.
UpdateOutcome OutcomeOfImageRefusal(ImageRefusal refusal, ImageStatus status);

// Whether the flash library refused the image itself (too large for the
// logger's flash, nothing in it): no retry can help, another image is needed.
bool IsImageRefusal(std::int32_t result);

// Whether the flash wrote the logger (the address steps and the restart ran).
bool Flashed(UpdateOutcome outcome);

}  // namespace skylift
