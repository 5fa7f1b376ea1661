#include "device/restart_check.h"

#include <algorithm>
#include <cctype>
#include <utility>
#include <vector>

#include "device/sentence_assembler.h"
#include "device/sentences.h"
#include "framework/stop_request.h"
#include "framework/trace.h"
#include "tool/logger_sentences.h"
#include "tool/nmea.h"

namespace skylift {

namespace {

constexpr std::uint32_t kPollMs = 100;
constexpr std::uint32_t kAskAgainMs = 2000;
constexpr int kMaxQueries = 3;

bool Printable(std::string_view text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return c >= 0x20 && c <= 0x7E && c != ',' && c != '*'; });
}

// Counts the wait down in steps of the clock, whatever the listening does.
class WaitBudget {
  public:
    WaitBudget(Clock& clock, std::uint32_t total, std::function<void(std::uint32_t)> shown)
        : m_clock(clock), m_left(total), m_shown(std::move(shown)) {}

    std::uint32_t Left() const { return m_left; }
    void Sleep(std::uint32_t ms) {
        ms = std::min(ms, m_left);
        if (ms == 0) return;
        m_clock.SleepMs(ms);
        m_left -= ms;
        // A stop after the flash ends the listening with the wait.
        if (StopActsNow()) m_left = 0;
        const std::uint32_t seconds = (m_left + 999) / 1000;
        if (m_shown && seconds != m_lastShown) {
            m_lastShown = seconds;
            m_shown(seconds);
        }
    }

  private:
    Clock& m_clock;
    std::uint32_t m_left;
    std::function<void(std::uint32_t)> m_shown;
    std::uint32_t m_lastShown = ~0u;
};

// What the listening asks the restarted firmware, and what it makes of the
// answers: its release, and (with an address to check) its address.
class RestartConversation {
  public:
    RestartConversation(SerialPortApi& serial, PortHandle port, const AddressCheck* address,
                        RestartReport& report)
        : m_serial(serial), m_port(port), m_address(address), m_report(report) {}

    bool Done() const { return m_report.release && (m_address == nullptr || m_addressDone); }

    void Elapse(std::uint32_t ms) {
        m_release.since += ms;
        m_addressQuery.since += ms;
    }

    // A whole sentence with a good checksum, from its "$".
    void OnSentence(std::string_view sentence) {
        m_report.spoke = true;
        const std::string_view body = sentence.substr(1, sentence.size() - 4);
        if (auto release = ParseReleaseReply(body)) m_report.release = std::move(release);
        if (m_address == nullptr || m_addressDone) return;
        if (body.substr(0, sizeof kAddressReplyTag - 2) != kAddressReplyTag + 1) return;
        // Terminated, as the reply reader expects.
        const std::string reply(sentence);
        if (const auto digits = AddressReplyDigits(reply.c_str())) OnAddress(*digits);
    }

    // The queries that are due, once the firmware speaks.
    void Ask() {
        if (!m_report.spoke) return;
        if (!m_report.release && m_release.Due()) Send(kReleaseQuery.View(), m_release);
        if (m_address != nullptr && !m_addressDone && m_addressQuery.Due())
            Send(kAddressQuery.View(), m_addressQuery);
    }

    // The verdict on the address when the wait ended first.
    void Finish() {
        if (m_address == nullptr || m_addressDone) return;
        // After a second write, the last word the logger said was a wrong address.
        m_report.readBack = m_rewritten ? AddressReadBack::Different : AddressReadBack::NoAnswer;
    }

  private:
    struct Asking {
        int sent = 0;
        std::uint32_t since = 0;  // ms since the last query
        bool Due() const { return sent < kMaxQueries && (sent == 0 || since >= kAskAgainMs); }
    };

    void OnAddress(std::string_view digits) {
        m_report.readDigits = digits;
        m_report.replies.emplace_back(digits);
        if (SameDigits(digits, m_address->digits)) {
            m_report.readBack =
                m_rewritten ? AddressReadBack::SameAfterRewrite : AddressReadBack::Same;
            m_addressDone = true;
            return;
        }
        if (m_rewritten) {
            m_report.readBack = AddressReadBack::Different;
            m_addressDone = true;
            return;
        }
        // A logger plugged in under the flashed one's port name is never given its address.
        if (m_address->sameLogger && !m_address->sameLogger()) {
            m_report.readBack = AddressReadBack::AnotherLogger;
            m_addressDone = true;
            return;
        }
        // The firmware runs now: one more write, then the address is asked again.
        Trace("address read back differs: written once more");
        Write(m_address->writeLine);
        m_rewritten = true;
        m_addressQuery = Asking{1, 0};
    }

    static bool SameDigits(std::string_view a, std::string_view b) {
        return a.size() == b.size() &&
               std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
                   return std::toupper(static_cast<unsigned char>(x)) ==
                          std::toupper(static_cast<unsigned char>(y));
               });
    }

    void Send(std::string_view query, Asking& asking) {
        Write(query);
        ++asking.sent;
        asking.since = 0;
    }

    void Write(std::string_view text) {
        std::uint32_t written = 0;
        m_serial.Write(m_port, reinterpret_cast<const std::uint8_t*>(text.data()),
                       static_cast<std::uint32_t>(text.size()), &written);
    }

    SerialPortApi& m_serial;
    PortHandle m_port;
    const AddressCheck* m_address;
    RestartReport& m_report;
    Asking m_release;
    Asking m_addressQuery;
    bool m_rewritten = false;
    bool m_addressDone = false;
};

}  // namespace

std::optional<FirmwareRelease> ParseReleaseReply(std::string_view body) {
    constexpr std::string_view kTag = "PMTK705,";
    if (body.substr(0, kTag.size()) != kTag) return std::nullopt;
    const auto fields = SentenceFields(body.substr(kTag.size()));
    if (fields.size() < 2 || fields.size() > 4 || fields[0].empty()) return std::nullopt;
    for (auto field : fields)
        if (!Printable(field)) return std::nullopt;
    FirmwareRelease release;
    release.release = fields[0];
    release.buildId = fields[1];
    if (fields.size() > 2) release.model = fields[2];
    if (fields.size() > 3) release.sdk = fields[3];
    return release;
}

std::string DescribeRelease(const FirmwareRelease& release) {
    std::string text = release.release;
    std::string details;
    if (!release.buildId.empty()) details += "build " + release.buildId;
    if (!release.model.empty())
        details += (details.empty() ? "" : ", ") + ("model " + release.model);
    if (!release.sdk.empty()) details += (details.empty() ? "" : ", ") + ("SDK " + release.sdk);
    if (!details.empty()) text += " (" + details + ")";
    return text;
}

namespace {

// Polls the open port until the conversation is done or the budget is spent.
void Converse(SerialPortApi& serial, PortHandle port, RestartConversation& conversation,
              WaitBudget& budget) {
    SentenceAssembler lines;
    while (budget.Left() > 0 && !conversation.Done()) {
        budget.Sleep(kPollMs);
        conversation.Elapse(kPollMs);
        // All the line carried since the last poll: at 38400 bit/s a chatty
        // firmware sends far more than one short read a poll would take.
        const std::span<std::uint8_t> room = lines.Room();
        const auto want = static_cast<std::uint32_t>(room.size());
        std::uint32_t got = 0;
        if (!serial.Read(port, room.data(), want, &got)) got = 0;
        lines.Commit(std::min(got, want));
        while (const auto line = lines.Next()) {
            if (line->overlong) continue;
            // Line noise of a starting chip may stand before the "$".
            if (!CheckedSentenceBodyAfterNoise(line->text)) continue;
            conversation.OnSentence(line->text.substr(line->text.rfind('$')));
        }
        conversation.Ask();
    }
}

// The line set up for talking; a refusal is traced with the system's reason.
bool LineReady(SerialPortApi& serial, PortHandle port, const std::string& portName,
               std::uint32_t baud) {
    if (serial.ConfigureLine(port, baud) && serial.SetNonWaitingTimeouts(port)) return true;
    Trace("port " + portName + ": the line cannot be set up (" + serial.DescribeLastFailure() +
          ")");
    return false;
}

}  // namespace

std::optional<FirmwareRelease> AskFirmwareRelease(SerialPortApi& serial,
                                                  const std::string& portName, std::uint32_t baud,
                                                  Clock& clock, std::uint32_t waitMs) {
    const PortHandle port = serial.Open(portName);
    if (port == kInvalidPortHandle) return std::nullopt;
    if (!LineReady(serial, port, portName, baud)) {
        serial.Close(port);
        return std::nullopt;
    }
    RestartReport report;
    // A running firmware is asked at once, without waiting for it to speak.
    report.spoke = true;
    RestartConversation conversation(serial, port, nullptr, report);
    conversation.Ask();
    WaitBudget budget(clock, waitMs, {});
    Converse(serial, port, conversation, budget);
    serial.Purge(port);
    serial.Close(port);
    return report.release;
}

RestartReport ListenForRestart(SerialPortApi& serial, const std::string& portName,
                               std::uint32_t baud, Clock& clock, std::uint32_t waitMs,
                               const std::function<void(std::uint32_t)>& secondsLeft,
                               const AddressCheck* address) {
    RestartReport report;
    WaitBudget budget(clock, waitMs, secondsLeft);

    PortHandle port = kInvalidPortHandle;
    while (budget.Left() > 0) {
        port = serial.Open(portName);
        // A port that refuses its line settings is tried again, as one not back yet.
        if (port != kInvalidPortHandle && LineReady(serial, port, portName, baud)) break;
        if (port != kInvalidPortHandle) serial.Close(port);
        port = kInvalidPortHandle;
        budget.Sleep(kPollMs);
    }
    if (port != kInvalidPortHandle) {
        RestartConversation conversation(serial, port, address, report);
        Converse(serial, port, conversation, budget);
        conversation.Finish();
        serial.Purge(port);
        serial.Close(port);
    } else if (address != nullptr) {
        report.readBack = AddressReadBack::NoAnswer;
    }
    // The rest of the wait: the logger may still be tidying its memory.
    budget.Sleep(budget.Left());
    return report;
}

}  // namespace skylift
