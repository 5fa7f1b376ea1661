#pragma once
// The status channel of a batch: each child `skylift update` (or save-log)
// tells the batch what its logger is doing, one tagged line at a time, on a
// pipe of its own ("step Download and Update Firmware...", "percent 42"). The
// lines come from another process, so they are read as outside input: bounded,
// every field checked, anything else dropped.

#include <cstddef>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace skylift::cli {

// A longer line is no status line; its bytes are dropped up to the next newline.
inline constexpr std::size_t kMaxStatusLine = 256;

enum class StatusKind {
    kStep,     // the status text the update shows now
    kPercent,  // 0..100 of the transfer under way
    kAddress,  // the logger's Bluetooth address, "0A:1B:2C:3D:4E:5F"
    kBefore,   // the firmware release before the update: as the logger told it, or
               // as this computer last saw it
    kAfter,    // the release the restarted logger told
};

struct StatusField {
    StatusKind kind = StatusKind::kStep;
    std::string text;  // kStep, kAddress, kBefore, kAfter
    int percent = 0;   // kPercent
};

// One line without its newline; nothing for a line that is not a whole, valid field.
std::optional<StatusField> ParseStatusLine(std::string_view line);

// The line (with its newline) for a field; text that could not be read back
// (control bytes, too long) is cut or replaced so the line always parses.
std::string FormatStatusLine(const StatusField& field);

// Splits a byte stream into lines of at most maxLength bytes. An overlong
// line is dropped whole when dropOverlong, otherwise passed on in pieces.
class LineSplitter {
  public:
    LineSplitter(std::size_t maxLength, bool dropOverlong)
        : m_maxLength(maxLength), m_dropOverlong(dropOverlong) {}

    void Add(const char* bytes, std::size_t count,
             const std::function<void(std::string_view)>& onLine);
    // What is left without a newline at the end of the stream.
    void Finish(const std::function<void(std::string_view)>& onLine);

  private:
    std::size_t m_maxLength;
    bool m_dropOverlong;
    bool m_dropping = false;
    std::string m_line;
};

// The child's side: writes each field as one line, flushed at once so the
// batch sees progress as it happens. A null stream writes nothing.
class StatusWriter {
  public:
    explicit StatusWriter(std::FILE* stream = nullptr) : m_stream(stream) {}
    bool Active() const { return m_stream != nullptr; }
    bool AddressTold() const { return m_addressTold; }
    bool BeforeTold() const { return m_beforeTold; }
    void Step(const std::string& text);
    void Percent(int percent);
    void Address(const std::string& text);
    void Before(const std::string& release);
    void After(const std::string& release);

  private:
    void Write(const StatusField& field);
    std::FILE* m_stream;
    std::string m_lastStep;
    int m_lastPercent = -1;
    bool m_addressTold = false;
    bool m_beforeTold = false;
};

}  // namespace skylift::cli
