#include "device/sentences.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "device/track_log_sentences.h"
#include "dialog/skylift_dlg.h"

namespace skylift {

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

// Value of an upper-case hexadecimal digit, or -1.
int DigitValue(char c) {
    for (int value = 0; value < 16; ++value)
        if (kHexDigits[value] == c) return value;
    return -1;
}

char Upper(char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); }

}  // namespace

char HexDigitChar(std::uint8_t value) {
    if (value < 10) return static_cast<char>('0' + value);
    return static_cast<char>(value + 0x37);
}

std::optional<std::string_view> AddressReplyDigits(const char* tag) {
    const char* p = tag + sizeof kAddressReplyTag - 1;
    if (*p == '\0') return std::nullopt;
    ++p;
    if (*p == ',') ++p;
    const char* const digits = p;
    for (int i = 0; i < 12; ++i, ++p)
        if (DigitValue(Upper(*p)) < 0) return std::nullopt;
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
    unsigned x = 0;
    if (text[0] != '\0') {
        x = static_cast<unsigned char>(text[1]);
        if (x != 0) {
            for (const char* p = text + 2; *p != '\0'; ++p) x ^= static_cast<unsigned char>(*p);
        }
    }
    std::snprintf(out, 3, "%02X", x & 0xFFu);
}

int CSkyliftDlg::ParseHex(const char* text) {
    std::size_t i = 0;
    if (Upper(text[0]) == '0' && Upper(text[1]) == 'X') i = 2;
    // Unsigned, so that a long run of digits wraps instead of overflowing; callers
    // keep the low 8 bits.
    unsigned value = 0;
    for (; text[i] != '\0'; ++i) {
        const int digit = DigitValue(Upper(text[i]));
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
    char text[256] = {};
    std::strcat(text, "$PTVR");
    std::strcat(text, "837");
    std::strcat(text, "*");
    unsigned sum = 0;
    for (const char* p = text + 1; *p != '\0' && *p != '*'; ++p)
        sum ^= static_cast<unsigned char>(*p);
    const char high = HexDigitChar(static_cast<std::uint8_t>((sum >> 4) & 0x0F));
    const char low = HexDigitChar(static_cast<std::uint8_t>(sum & 0x0F));
    char line[64] = {};
    // The text is 9 characters; the precision only bounds it for the compiler.
    std::snprintf(line, sizeof line, "%.*s%c%c%c%c", static_cast<int>(sizeof line - 5), text, high,
                  low, 13, 10);
    const auto length = static_cast<std::uint32_t>(std::strlen(line));

    if (!OpenPort()) return false;
    std::uint32_t written = 0;
    const int ok = WritePort(reinterpret_cast<const std::uint8_t*>(line), length, &written);
    if (m_hPort != 0) {
        ClosePort();
        m_hPort = 0;
    }
    // A short write did not send the command either.
    return ok != 0 && written == length;
}

}  // namespace skylift
