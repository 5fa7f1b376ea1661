#include "device/sentences.h"

#include <cctype>
#include <cstdio>

#include "tool/hex.h"
#include "tool/nmea.h"
#include "dialog/skylift_dlg.h"

namespace skylift {

namespace {

char Upper(char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); }

}  // namespace

std::optional<std::string_view> AddressReplyDigits(const char* tag) {
    const char* p = tag + sizeof kAddressReplyTag - 1;
    if (*p == '\0') return std::nullopt;
    ++p;
    if (*p == ',') ++p;
    const char* const digits = p;
    for (int i = 0; i < 12; ++i, ++p)
        if (HexDigitValue(*p) < 0) return std::nullopt;
    if (*p != '*') return std::nullopt;
    return std::string_view(digits, 12);
}

bool IsCompleteAddressReply(const char* tag) { return AddressReplyDigits(tag).has_value(); }

std::optional<std::string_view> CheckedSentenceAt(std::string_view text, std::size_t at) {
    if (at >= text.size() || text[at] != '$') return std::nullopt;
    const std::size_t star = text.find('*', at);
    if (star == std::string_view::npos || text.size() - star < 3) return std::nullopt;
    return CheckedSentenceBody(text.substr(at, star + 3 - at));
}

void CSkyliftDlg::NmeaChecksum(const char* text, char* out) {
    const std::uint8_t sum = text[0] == '\0' ? 0 : NmeaChecksumOf(text + 1);
    std::snprintf(out, 3, "%02X", static_cast<unsigned>(sum));
}

int CSkyliftDlg::ParseHex(const char* text) {
    std::size_t i = 0;
    if (Upper(text[0]) == '0' && Upper(text[1]) == 'X') i = 2;
    // Unsigned, so that a long run of digits wraps instead of overflowing; callers
    // keep the low 8 bits.
    unsigned value = 0;
    for (; text[i] != '\0'; ++i) {
        const int digit = HexDigitValue(text[i]);
        if (digit < 0) break;
        value = value * 16u + static_cast<unsigned>(digit);
    }
    return static_cast<int>(value);
}

char* CSkyliftDlg::FindAddressReply(char* text, unsigned limit) {
    if (text == nullptr) return nullptr;
    const std::size_t tagLength = sizeof kAddressReplyTag - 1;
    for (unsigned position = 0; position < limit; ++position) {
        if (text[position] != '$') continue;
        // Compared byte by byte so the scan stops reading at the first mismatch.
        std::size_t matched = 1;
        while (matched < tagLength && text[position + matched] == kAddressReplyTag[matched])
            ++matched;
        if (matched == tagLength) return text + position;
    }
    return nullptr;
}

void CSkyliftDlg::ParseAddressReply(char* reply) {
    char* tag = FindAddressReply(reply, kReadCount);
    if (tag == nullptr) return;
    char* field = tag + kReplyFieldOffset;
    char* const end = field + kReplyFieldLength;
    *end = '\0';
    if (*field == ',') ++field;
    for (char* p = field; p < end && *p != '\0'; ++p) {
        if (*p == '*') {
            *p = '\0';
            break;
        }
    }
    for (int k = 0; k < 6; ++k) {
        const char pair[3] = {field[2 * k], field[2 * k + 1], '\0'};
        m_btAddress[5 - k] = static_cast<std::uint8_t>(ParseHex(pair) & 0xFF);
    }
}

bool CSkyliftDlg::SendPostUpdateCommand() {
    if (!OpenPort()) return false;
    std::uint32_t written = 0;
    const std::uint32_t length = kPostUpdateCommand.Size();
    const int ok = WritePort(kPostUpdateCommand.Bytes(), length, &written);
    if (m_hPort != 0) {
        ClosePort();
        m_hPort = 0;
    }
    // A short write did not send the command either.
    return ok != 0 && written == length;
}

}  // namespace skylift
