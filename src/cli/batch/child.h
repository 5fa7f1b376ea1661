#pragma once
// The platform's part of a batch: one child, this program run again for one
// logger, with its standard output, its standard error and its status channel
// each on a pipe of its own and its input from the null device; the folder for
// the image copies; and the child's side of the status channel and the stop.
// child_posix.cpp (fork, exec, pipes, signals) and child_win32.cpp
// (CreateProcessW, anonymous pipes, an event for the stop).

#include <cstddef>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace skylift::cli {

enum class ChildStream { kOut, kErr, kStatus };
inline constexpr std::size_t kChildStreams = 3;

class ChildProcess {
  public:
    // Closes what is still open. Wait() must have returned first.
    virtual ~ChildProcess() = default;
    // Blocks until bytes of stream come: their count, 0 at its end (or when it
    // fails). Each stream is read by one thread at a time; different streams
    // may be read at once.
    virtual std::size_t Read(ChildStream stream, char* buffer, std::size_t size) = 0;
    // Blocks until the child has ended: its exit code, kExitKilled when it did
    // not end by itself.
    virtual int Wait() = 0;
    // Asks the child to stop as Ctrl-C asks this program; before its stop guard
    // is up the request waits for it. Only before Wait().
    virtual void PassStop() = 0;
};

// Starts program with arguments (after its own name) and its status channel
// and stop named in options of its own (--status-fd, and on Windows
// --stop-event), out of reach of the console's Ctrl-C, which only the batch
// passes on. Nothing, with the reason, when it cannot start.
std::unique_ptr<ChildProcess> StartChild(const std::string& program,
                                         const std::vector<std::string>& arguments,
                                         std::string& error);

// A new folder only this user can enter, for the children's copies of the
// image; nothing, with the reason, when none can be made. The caller removes it.
std::optional<std::string> MakePrivateFolder(std::string& error);

// Whether the batch may redraw its lines in place on this terminal (Windows:
// once the console takes the cursor sequences).
bool CanRedrawInPlace(std::FILE* terminal);

// The child's side. The stream of the status channel that --status-fd names,
// into stream (nullptr for none, value < 0); false, with the reason on err,
// when value names nothing the batch could have given.
bool OpenStatusChannel(int value, std::FILE*& stream, std::FILE* err);
#ifdef _WIN32
// The event by which the batch passes its stop on (--stop-event): the stop
// guard watches it from when it is up; value < 0 for none. False, with the
// reason on err, when value names nothing the batch could have given.
bool WatchBatchStop(int value, std::FILE* err);
#endif

}  // namespace skylift::cli
