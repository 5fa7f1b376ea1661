#include <cstdio>
#include <cstring>

#include "device/sentences.h"
#include "dialog/skylift_dlg.h"

namespace skylift {

namespace {

constexpr char kAddressValueName[] = "K204BTMacAddress";
constexpr int kReplyPolls = 100;
constexpr std::uint32_t kReplyPollMs = 38;
constexpr std::uint32_t kBeforeWriteMs = 2000;
constexpr int kAckPolls = 100;
constexpr std::uint32_t kAckPollMs = 100;
constexpr std::uint32_t kAfterAckMs = 1000;

// The stored copy carries bytes 0..5 as pairs of digits at 0, 3, 6, ...; the
// characters between the pairs are not looked at.
void SetAddressFromStoredText(CSkyliftDlg& dlg, const std::string& stored) {
    char text[32] = {};
    std::strncpy(text, stored.c_str(), sizeof text - 1);
    for (int k = 0; k < 6; ++k) {
        const char pair[3] = {text[3 * k], text[3 * k + 1], '\0'};
        dlg.m_btAddress[k] = static_cast<std::uint8_t>(dlg.ParseHex(pair) & 0xFF);
    }
}

bool AllBytesFF(const BluetoothAddress& address) {
    for (std::uint8_t byte : address)
        if (byte != 0xFF) return false;
    return true;
}

}  // namespace

void CSkyliftDlg::ReadBluetoothAddress() {
    if (!OpenPort()) {
        m_bPortOk = 0;
        return;
    }
    std::uint32_t count = 0;
    WritePort(reinterpret_cast<const std::uint8_t*>(kAddressQuery), sizeof kAddressQuery - 1,
              &count);

    char buffer[kReceiveBufferSize];
    char* reply = nullptr;
    for (int poll = 0; poll < kReplyPolls && reply == nullptr; ++poll) {
        GetClock().SleepMs(kReplyPollMs);
        std::memset(buffer, 0, sizeof buffer);
        ReadPort(reinterpret_cast<std::uint8_t*>(buffer), kReadCount, &count);
        reply = std::strstr(buffer, kAddressReplyTag);
        if (reply != nullptr && !IsCompleteAddressReply(reply)) reply = nullptr;
    }

    std::string stored;
    if (reply != nullptr) {
        ParseAddressReply(reply);
        if (AllBytesFF(m_btAddress)) {
            m_tool.ReadRegString(kHkeyCurrentUser, kAddressValueName, stored);
            if (!stored.empty()) SetAddressFromStoredText(*this, stored);
        }
    } else {
        m_tool.ReadRegString(kHkeyCurrentUser, kAddressValueName, stored);
        if (!stored.empty()) {
            SetAddressFromStoredText(*this, stored);
        } else {
            m_btAddress.fill(0xFF);
        }
    }

    char text[32] = {};
    std::snprintf(text, sizeof text, "%02X:%02X:%02X:%02X:%02X:%02X", m_btAddress[0],
                  m_btAddress[1], m_btAddress[2], m_btAddress[3], m_btAddress[4], m_btAddress[5]);
    m_tool.WriteRegString(kHkeyCurrentUser, kAddressValueName, text);

    if (m_hPort != 0) {
        ClosePort();
        m_hPort = 0;
    }
}

void CSkyliftDlg::WriteBluetoothAddress() {
    if (OpenPort()) {
        char body[256] = {};
        std::snprintf(body, sizeof body, "$PMTK392,%02X%02X%02X,%02X%02X%02X", m_btAddress[5],
                      m_btAddress[4], m_btAddress[3], m_btAddress[2], m_btAddress[1],
                      m_btAddress[0]);
        char checksum[3] = {};
        NmeaChecksum(body, checksum);
        // Room for any body with "*", two digits, CR LF and the terminator.
        char line[sizeof body + 6] = {};
        std::snprintf(line, sizeof line, "%s*%s\r\n", body, checksum);

        GetClock().SleepMs(kBeforeWriteMs);
        std::uint32_t count = 0;
        WritePort(reinterpret_cast<const std::uint8_t*>(line),
                  static_cast<std::uint32_t>(std::strlen(line)), &count);

        char buffer[kReceiveBufferSize] = {};
        ReadPort(reinterpret_cast<std::uint8_t*>(buffer), kReadCount, &count);
        if (std::strstr(buffer, kAcknowledgeTag) == nullptr) {
            for (int poll = 0; poll < kAckPolls; ++poll) {
                GetClock().SleepMs(kAckPollMs);
                std::memset(buffer, 0, sizeof buffer);
                ReadPort(reinterpret_cast<std::uint8_t*>(buffer), kReadCount, &count);
                if (std::strstr(buffer, kAcknowledgeTag) != nullptr) {
                    GetClock().SleepMs(kAfterAckMs);
                    break;
                }
            }
        }
    }
    if (m_hPort != 0) {
        ClosePort();
        m_hPort = 0;
    }
}

}  // namespace skylift
