#pragma once
// A read stops the logger's logging and turns it back on at its end; killed in
// between, it would leave the owner's next trip unrecorded. So the reader notes
// the stop in the per-user state before it sends it and clears the note once
// logging is on again; the next command that reaches a logger on that port finds
// the note and turns logging back on first.

#include <memory>
#include <string>

namespace skylift {

class LoggingOffNotes {
  public:
    virtual ~LoggingOffNotes() = default;
    // False when the note could not be written.
    virtual bool Note(const std::string& port) = 0;
    virtual bool Noted(const std::string& port) const = 0;
    virtual void Clear(const std::string& port) = 0;
};

// One file a port in folder; the folder is made when a note is written.
class FolderLoggingOffNotes : public LoggingOffNotes {
  public:
    explicit FolderLoggingOffNotes(std::string folder) : m_folder(std::move(folder)) {}
    bool Note(const std::string& port) override;
    bool Noted(const std::string& port) const override;
    void Clear(const std::string& port) override;

  private:
    std::string PathFor(const std::string& port) const;
    std::string m_folder;
};

// The user's own state folder: SKYLIFT_STATE_FOLDER when set, else on Windows
// %LOCALAPPDATA%\skylift, elsewhere $XDG_STATE_HOME/skylift (by default
// ~/.local/state/skylift); with "logging-off" under it. Empty when there is none.
std::string LoggingOffNotesFolder();

// The notes in that folder; notes that are never kept where there is none.
std::unique_ptr<LoggingOffNotes> UserLoggingOffNotes();

}  // namespace skylift
