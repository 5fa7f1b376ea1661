#pragma once
// The real platforms of this machine for a face to hand to the dialog: the
// serial driver, the settings store, the flash library and port discovery.

#include <memory>
#include <string>
#include <vector>

#include "device/serial_port_api.h"
#include "flash/flash_library.h"
#include "framework/clock.h"
#include "ports/port_platform.h"
#include "tool/registry_api.h"

namespace skylift {

class PortTable;

struct PlatformOptions {
    // Absolute folder of the program, where brom.dll may lie (Windows).
    std::string programDir;
    // The clock of the flash library's own short waits.
    Clock* engineClock = nullptr;
    // Port table entries "COMn=/dev/path" applied after the environment's (Linux).
    std::vector<std::string> portOverrides;
    // Folder of the settings store; empty: the user's default (Linux).
    std::string settingsFolder;
};

class PlatformSet {
  public:
    virtual ~PlatformSet() = default;
    virtual SerialPortApi& Serial() = 0;
    virtual RegistryApi& Registry() = 0;
    virtual FlashLibrary& Flash() = 0;
    virtual PortPlatform& Ports() = 0;
    // The COMn names of this machine (Linux); nothing where the system names ports.
    virtual PortTable* Table() = 0;
    // Which flash library was bound, or why the vendor's was refused.
    virtual const std::string& FlashNote() const = 0;
    // Why Serial()'s last failed open (or its set-up) failed, in words that say
    // what to do; empty when none failed.
    virtual std::string LastOpenFailure() = 0;
};

// Nothing, with error set, when the platforms cannot be set up (a malformed
// port table entry, say).
std::unique_ptr<PlatformSet> CreatePlatformSet(const PlatformOptions& options, std::string* error);

// Full path of the running program's own file.
std::string CurrentProgramPath();

// Where the program's data files (the download agent, the scatter file) may be
// installed, in the order to look after the program's own folder: on Linux the
// user's and the system's data folders (XDG) under skylift/; none on Windows,
// where they lie beside the program.
std::vector<std::string> InstalledDataFolders();

}  // namespace skylift
