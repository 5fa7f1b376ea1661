#pragma once
// A dialog for the fuzz targets: the fakes of the tests' support folder, a clock
// that does not sleep or record, a serial port that answers with what the
// target gives and keeps no log.

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "dialog/skylift_dlg.h"
#include "framework/headless_framework.h"
#include "support/fake_flash_library.h"
#include "support/fake_port_platform.h"
#include "support/fake_registry.h"

namespace skylift::fuzz {

class NullClock : public Clock {
  public:
    void SleepMs(std::uint32_t) override {}
};

// One port; every read finds the same bytes (at most the count asked for).
class ScriptedPort : public SerialPortApi {
  public:
    std::vector<std::uint8_t> answer;
    PortHandle Open(const std::string&) override { return 0x100; }
    bool ConfigureLine(PortHandle, std::uint32_t) override { return true; }
    bool SetupQueues(PortHandle, std::uint32_t, std::uint32_t) override { return true; }
    bool SetNonWaitingTimeouts(PortHandle) override { return true; }
    bool Read(PortHandle, std::uint8_t* buffer, std::uint32_t count, std::uint32_t* got) override {
        const auto n = static_cast<std::uint32_t>(std::min<std::size_t>(count, answer.size()));
        std::copy(answer.begin(), answer.begin() + n, buffer);
        *got = n;
        return true;
    }
    bool Write(PortHandle, const std::uint8_t*, std::uint32_t count,
               std::uint32_t* written) override {
        *written = count;
        return true;
    }
    bool Purge(PortHandle) override { return true; }
    bool Close(PortHandle) override { return true; }
};

struct FuzzRig {
    HeadlessFramework ui{"/nonexistent/skylift"};
    NullClock clock;
    ScriptedPort serial;
    test::FakeRegistry registry;
    test::FakeFlashLibrary flash;
    test::FakePortPlatform ports;
    CSkyliftDlg dlg{DialogPlatform{ui, clock, serial, registry, flash, ports}};
};

}  // namespace skylift::fuzz
