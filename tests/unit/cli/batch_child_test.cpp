// The child's side of a batch: the status channel (and on Windows the stop
// event) are taken only from a value that names what the batch gives.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>

#include "cli/batch/child.h"
#include "support/file_utils.h"

#ifdef _WIN32
#include <windows.h>

#include "cli/stop_signals.h"
#else
#include <unistd.h>
#endif

namespace skylift::cli {
namespace {

using test::ReadBack;

// A pipe as the batch gives one: the value the child is told, and the batch's end.
struct GivenPipe {
    int value = -1;
#ifdef _WIN32
    HANDLE read = nullptr;
    HANDLE write = nullptr;
    GivenPipe() {
        if (CreatePipe(&read, &write, nullptr, 0))
            value = static_cast<int>(reinterpret_cast<std::intptr_t>(write));
    }
    ~GivenPipe() { CloseHandle(read); }
    std::string Received() {
        char buffer[256];
        DWORD got = 0;
        if (!ReadFile(read, buffer, sizeof buffer, &got, nullptr)) return {};
        return std::string(buffer, got);
    }
#else
    int ends[2] = {-1, -1};
    GivenPipe() {
        if (::pipe(ends) == 0) value = ends[1];
    }
    ~GivenPipe() { ::close(ends[0]); }
    std::string Received() {
        char buffer[256];
        const ssize_t got = ::read(ends[0], buffer, sizeof buffer);
        return got > 0 ? std::string(buffer, static_cast<std::size_t>(got)) : std::string();
    }
#endif
};

TEST(BatchChildSide, TheStatusChannelIsOnlyWhatTheBatchGives) {
    // None asked for: none, and nothing said.
    std::FILE* stream = nullptr;
    std::FILE* err = std::tmpfile();
    ASSERT_NE(err, nullptr);
    EXPECT_TRUE(OpenStatusChannel(-1, stream, err));
    EXPECT_EQ(stream, nullptr);
    EXPECT_EQ(ReadBack(err), "");

    // The standard streams are the runtime's; a value naming nothing names nothing.
    for (const int value : {0, 1, 2, 4000000}) {
        SCOPED_TRACE(value);
        stream = nullptr;
        err = std::tmpfile();
        ASSERT_NE(err, nullptr);
        EXPECT_FALSE(OpenStatusChannel(value, stream, err));
        EXPECT_EQ(stream, nullptr);
        EXPECT_EQ(ReadBack(err),
                  "skylift: --status-fd " + std::to_string(value) + " is not open\n");
    }

    // The pipe the batch gave: each line reaches the batch's end as written.
    GivenPipe pipe;
    ASSERT_GE(pipe.value, 0);
    stream = nullptr;
    err = std::tmpfile();
    ASSERT_NE(err, nullptr);
    ASSERT_TRUE(OpenStatusChannel(pipe.value, stream, err));
    ASSERT_NE(stream, nullptr);
    std::fputs("percent 42\n", stream);
    std::fflush(stream);
    EXPECT_EQ(pipe.Received(), "percent 42\n") << "no line end rewritten";
    std::fclose(stream);
    EXPECT_EQ(ReadBack(err), "");
}

#ifdef _WIN32
std::string ReadAll(ChildProcess& child, ChildStream stream) {
    std::string text;
    char buffer[64];
    while (const std::size_t got = child.Read(stream, buffer, sizeof buffer))
        text.append(buffer, got);
    return text;
}

TEST(BatchChild, Win32AChildsOutputErrorAndExitCodeComeThroughItsOwnPipes) {
    char system[MAX_PATH] = {};
    const UINT length = GetSystemDirectoryA(system, MAX_PATH);
    ASSERT_GT(length, 0u);
    // cmd drops the quotes around one command: what follows, the batch's own
    // options, goes to exit, which takes only its number.
    std::string error;
    const std::unique_ptr<ChildProcess> child =
        StartChild(std::string(system, length) + "\\cmd.exe",
                   {"/d", "/c", "echo out& echo err 1>&2& exit 7"}, error);
    ASSERT_NE(child, nullptr) << error;
    std::string status;
    std::thread statusReader([&] { status = ReadAll(*child, ChildStream::kStatus); });
    std::string err;
    std::thread errReader([&] { err = ReadAll(*child, ChildStream::kErr); });
    const std::string out = ReadAll(*child, ChildStream::kOut);
    errReader.join();
    statusReader.join();
    EXPECT_EQ(child->Wait(), 7);
    EXPECT_EQ(out, "out\r\n");
    EXPECT_EQ(err.substr(0, 3), "err") << err;
    EXPECT_EQ(status, "") << "the channel ends with the child, unwritten";
}

TEST(BatchChildSide, Win32TheStopEventIsOnlyAnEventThisProcessHolds) {
    std::FILE* err = std::tmpfile();
    ASSERT_NE(err, nullptr);
    EXPECT_TRUE(WatchBatchStop(-1, err));
    EXPECT_EQ(ReadBack(err), "");

    GivenPipe pipe;
    ASSERT_GE(pipe.value, 0);
    for (const int value : {0, 4000000, pipe.value}) {
        SCOPED_TRACE(value);
        err = std::tmpfile();
        ASSERT_NE(err, nullptr);
        EXPECT_FALSE(WatchBatchStop(value, err));
        EXPECT_EQ(ReadBack(err),
                  "skylift: --stop-event " + std::to_string(value) + " is not open\n");
    }
    CloseHandle(pipe.write);

    const HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(event, nullptr);
    err = std::tmpfile();
    ASSERT_NE(err, nullptr);
    EXPECT_TRUE(WatchBatchStop(static_cast<int>(reinterpret_cast<std::intptr_t>(event)), err));
    EXPECT_EQ(ReadBack(err), "");
    WatchStopEvent(nullptr);
    CloseHandle(event);
}
#endif

}  // namespace
}  // namespace skylift::cli
