#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <exception>
#include <optional>

#include "device/firmware_line_speed.h"
#include "device/port_table.h"
#include "device/receive_window.h"
#include "device/sentences.h"
#include "dialog/skylift_dlg.h"
#include "framework/stop_request.h"
#include "ports/logger_port.h"
#include "ports/serial_ports.h"
#include "tool/logger_identity.h"

namespace skylift {

namespace {

constexpr int kReplyPolls = 100;
constexpr std::uint32_t kReplyPollMs = 38;
constexpr std::uint32_t kBeforeWriteMs = 2000;
constexpr int kAckPolls = 100;
constexpr std::uint32_t kAckPollMs = 100;
constexpr std::uint32_t kAfterAckMs = 1000;
// A port still held for a moment by the flash engine or another program.
constexpr int kBusyPortTries = 20;
constexpr std::uint32_t kBusyPortPauseMs = 250;

// One read of at most kReadCount bytes, added to what the exchange got so far.
void ReadInto(CSkyliftDlg& dlg, ReceiveWindow& window) {
    std::uint8_t buffer[kReceiveBufferSize] = {};
    std::uint32_t count = 0;
    dlg.ReadPort(buffer, kReadCount, &count);
    window.Append(buffer, count > kReadCount ? kReadCount : count);
}

// The first whole address reply in the window, copied to the start of a cleared
// receive buffer, where the byte-exact reply reader expects it.
bool FindWholeReply(const ReceiveWindow& window, char (&reply)[kReceiveBufferSize]) {
    const std::string_view text = window.Text();
    for (std::size_t at = window.Find(kAddressReplyTag); at != std::string_view::npos;
         at = window.Find(kAddressReplyTag, at + 1)) {
        std::memset(reply, 0, sizeof reply);
        const std::size_t length = std::min<std::size_t>(text.size() - at, kReadCount);
        std::memcpy(reply, text.data() + at, length);
        if (!IsCompleteAddressReply(reply)) continue;
        // A reply whose checksum does not match is passed over: one garbled digit
        // would otherwise replace the stored copy and be written into the logger.
        if (CheckedSentenceAt(text, at)) return true;
    }
    return false;
}

// The logger's answer to the address write: any text that holds "$PMTK010",
// the start-up notice "$PMTK010,001" of a logger that restarts to take its new
// address included. Whether the address took is proved by reading it back.
bool HasWriteAcknowledgement(const ReceiveWindow& window) {
    return window.Find(kAcknowledgeTag) != std::string_view::npos;
}

}  // namespace

bool IsUnknownAddress(const BluetoothAddress& address) {
    const auto all = [&address](std::uint8_t value) {
        return std::all_of(address.begin(), address.end(),
                           [value](std::uint8_t byte) { return byte == value; });
    };
    return all(0xFF) || all(0x00);
}

bool CSkyliftDlg::QueryLoggerAddress() {
    if (AskLoggerAddress()) return true;
    // Asked only while the logger runs its firmware (never after the flash): a
    // logger that an interrupted read left at a higher speed is set back first.
    return SetBackLoggerLeftFast(m_platform.serial, m_hPort, GetClock()) && AskLoggerAddress();
}

bool CSkyliftDlg::AskLoggerAddress() {
    std::uint32_t count = 0;
    WritePort(kAddressQuery.Bytes(), kAddressQuery.Size(), &count);
    ReceiveWindow window;
    char reply[kReceiveBufferSize] = {};
    for (int poll = 0; poll < kReplyPolls; ++poll) {
        GetClock().SleepMs(kReplyPollMs);
        ReadInto(*this, window);
        if (FindWholeReply(window, reply)) {
            ParseAddressReply(reply);
            return true;
        }
    }
    return false;
}

bool CSkyliftDlg::ReadStoredAddress(BluetoothAddress& address) {
    std::string stored;
    m_tool.ReadRegString(kHkeyCurrentUser, kStoredAddressValueName, stored);
    return StoredTextAsAddress(stored, address);
}

bool CSkyliftDlg::StoredTextAsAddress(const std::string& stored, BluetoothAddress& address) {
    // A text that is not six pairs of digits was never an address: no copy.
    const std::optional<BluetoothAddress> copy = ParseStoredAddressText(stored);
    if (!copy || IsUnknownAddress(*copy)) return false;
    address = *copy;
    return true;
}

void CSkyliftDlg::StoreAddress(const BluetoothAddress& address) {
    if (IsUnknownAddress(address)) return;
    char text[32] = {};
    std::snprintf(text, sizeof text, "%02X:%02X:%02X:%02X:%02X:%02X", address[0], address[1],
                  address[2], address[3], address[4], address[5]);
    m_tool.WriteRegString(kHkeyCurrentUser, kStoredAddressValueName, text);
}

PortIdentity CSkyliftDlg::SelectedPortIdentity() {
    PortIdentity identity;
    const std::optional<int> number = PortTable::NumberInName(m_strPort);
    if (!number) return identity;
    SerialPortList list;
    try {
        EnumerateSerialPorts(m_platform.ports, list, false);
    } catch (const std::string&) {
        return identity;
    } catch (const std::exception&) {
        return identity;
    }
    identity.serial = PortSerialNumber(list, *number);
    identity.usbLocation = PortUsbLocation(list, *number);
    identity.otherPortsWithSerial = OtherPortsWithSerial(list, *number, identity.serial);
    return identity;
}

std::string CSkyliftDlg::SelectedPortSerial() { return SelectedPortIdentity().serial; }

bool CSkyliftDlg::PortStillLeadsToTheLogger() {
    if (m_report.portSerial.empty() && m_report.portLocation.empty()) return true;
    const PortIdentity now = SelectedPortIdentity();
    if (SameBridge(PortIdentity{m_report.portSerial, m_report.portLocation, 0}, now)) return true;
    m_report.portSerialNow = now.serial;
    m_report.portLocationNow = now.usbLocation;
    return false;
}

void CSkyliftDlg::RememberLogger(const std::string& release) {
    if (IsUnknownAddress(m_btAddress)) return;
    m_loggerMemory.Remember(LoggerEntry{m_btAddress, m_report.portSerial, release,
                                        static_cast<std::int64_t>(std::time(nullptr))});
}

LoggerMemory CSkyliftDlg::MemoryForIdentity() {
    return MemoryForDecisions(m_loggerMemory.Load(), m_rememberedAtStart);
}

bool CSkyliftDlg::ChooseStoredCopy(BluetoothAddress& address) {
    BluetoothAddress last = {};
    // In a batch, the last address a sibling stored is not this logger's either.
    const bool haveCopy = m_rememberedAtStart
                              ? StoredTextAsAddress(m_rememberedAtStart->storedCopy, last)
                              : ReadStoredAddress(last);
    if (!haveCopy) return false;
    StoredCopyOffer offer;
    offer.address = last;
    offer.portSerial = m_report.portSerial;
    offer.memory = MemoryForIdentity();
    offer.doubt = m_report.serialDoubt;
    const LoggerEntry* entry = EntryOf(offer.memory, last);
    if (entry != nullptr) {
        offer.lastSeen = entry->lastSeen;
        // Both bridges known and different: certainly another logger.
        if (!entry->portSerial.empty() && !m_report.portSerial.empty() &&
            entry->portSerial != m_report.portSerial)
            return false;
    }
    const bool given = m_storedCopyDecision
                           ? m_storedCopyDecision(offer)
                           : StoredCopyFitsTheOnlyLogger(offer.memory, last, offer.doubt);
    if (given) address = last;
    return given;
}

void CSkyliftDlg::ReadBluetoothAddress() {
    m_report.addressSource = AddressSource::Unknown;
    m_report.serialDoubt = SerialDoubt::NoSerial;
    if (!OpenPort()) {
        m_bPortOk = 0;
        return;
    }
    const bool answered = QueryLoggerAddress();
    // The settings store may be slow (a lock held elsewhere): never with the port held.
    if (m_hPort != 0) {
        ClosePort();
        m_hPort = 0;
    }
    const PortIdentity port = SelectedPortIdentity();
    m_report.portSerial = port.serial;
    m_report.portLocation = port.usbLocation;
    const LoggerMemory memory = MemoryForIdentity();
    m_report.serialDoubt = DoubtAboutSerial(memory, port);
    if (answered && !IsUnknownAddress(m_btAddress)) {
        m_report.addressSource = AddressSource::Logger;
    } else if (const auto own = CertainRememberedAddress(memory, port)) {
        m_btAddress = *own;
        m_report.addressSource = AddressSource::Remembered;
    } else if (StopRequested()) {
        // Nothing is asked of an owner who asked to stop.
        m_btAddress.fill(0xFF);
    } else if (ChooseStoredCopy(m_btAddress)) {
        m_report.addressSource = AddressSource::StoredCopy;
    } else {
        m_btAddress.fill(0xFF);
    }
    m_report.address = m_btAddress;
    // A real copy is never replaced by six 0xFF bytes.
    StoreAddress(m_btAddress);
    RememberLogger();
}

int CSkyliftDlg::OpenPortWithRetry() {
    for (int attempt = 1;; ++attempt) {
        if (OpenPort()) return 1;
        if (attempt == kBusyPortTries) return 0;
        GetClock().SleepMs(kBusyPortPauseMs);
    }
}

std::string CSkyliftDlg::AddressWriteLine(const BluetoothAddress& address) {
    // Appended piece by piece: GCC 12 warns falsely about "$" + a temporary.
    std::string line = "$";
    line += AddressWriteBody(address);
    char checksum[3] = {};
    NmeaChecksum(line.c_str(), checksum);
    line += '*';
    line += checksum;
    line += "\r\n";
    return line;
}

bool CSkyliftDlg::SendAddressAndWaitForAck() {
    const std::string line = AddressWriteLine(m_btAddress);

    GetClock().SleepMs(kBeforeWriteMs);
    // What came before the write is no acknowledgement of it.
    m_platform.serial.Purge(m_hPort);
    std::uint32_t count = 0;
    WritePort(reinterpret_cast<const std::uint8_t*>(line.data()),
              static_cast<std::uint32_t>(line.size()), &count);

    ReceiveWindow window;
    ReadInto(*this, window);
    if (HasWriteAcknowledgement(window)) return true;
    for (int poll = 0; poll < kAckPolls; ++poll) {
        GetClock().SleepMs(kAckPollMs);
        ReadInto(*this, window);
        if (HasWriteAcknowledgement(window)) {
            GetClock().SleepMs(kAfterAckMs);
            return true;
        }
    }
    return false;
}

void CSkyliftDlg::WriteBluetoothAddress() {
    // An unknown address written back would replace the logger's own. The pause
    // before the write still runs: the restart command keeps its distance from the flash.
    if (IsUnknownAddress(m_btAddress)) {
        m_report.addressRestore = AddressRestore::NothingToRestore;
        GetClock().SleepMs(kBeforeWriteMs);
        return;
    }
    m_report.addressRestore = AddressRestore::PortNotOpened;
    if (OpenPortWithRetry()) {
        // The flashed logger unplugged and another given its port name: that one
        // must not get this address.
        if (!PortStillLeadsToTheLogger())
            m_report.addressRestore = AddressRestore::AnotherLogger;
        else
            m_report.addressRestore = SendAddressAndWaitForAck() ? AddressRestore::Acknowledged
                                                                 : AddressRestore::NotAcknowledged;
    }
    if (m_hPort != 0) {
        ClosePort();
        m_hPort = 0;
    }
}

}  // namespace skylift
