// The command line's side of a logger that does not tell its address: the
// question, which a stop ends at once, and the standing choice without a
// terminal, which no known ambiguity yields to.
#include "cli/logger_memory_report.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <unistd.h>

#include <cstdio>
#include <string>
#include <thread>

#include "framework/stop_request.h"

namespace skylift::test {
namespace {

using cli::AskForStoredCopy;
using cli::DecideStoredCopy;

// A pipe for the answer: nothing a terminal would show, and a read that
// blocks until something is written or a stop is asked for.
struct AnswerPipe {
    AnswerPipe() {
        int fds[2] = {-1, -1};
        EXPECT_EQ(::pipe(fds), 0);
        in = ::fdopen(fds[0], "r");
        writeEnd = fds[1];
        out = std::tmpfile();
    }
    ~AnswerPipe() {
        if (writeEnd >= 0) ::close(writeEnd);
        std::fclose(in);
        std::fclose(out);
        ClearStopRequest();
    }
    void Answer(const std::string& text) {
        EXPECT_EQ(::write(writeEnd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    }
    void Close() {
        ::close(writeEnd);
        writeEnd = -1;
    }
    std::FILE* in = nullptr;
    std::FILE* out = nullptr;
    int writeEnd = -1;
};

StoredCopyOffer Offer(SerialDoubt doubt) {
    StoredCopyOffer offer;
    offer.address = {0x5F, 0x4E, 0x3D, 0x2C, 0x1B, 0x0A};
    offer.doubt = doubt;
    return offer;
}

TEST(StoredCopyQuestion, TheAnswerIsReadAsTheOwnerTypedIt) {
    const struct {
        const char* typed;
        bool close;
        bool given;
    } cases[] = {
        {"y\n", false, true}, {"YES\n", false, true},         {"n\n", false, false},
        {"\n", false, false}, {"yes please\n", false, false}, {"y", true, true},
        {"", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        AnswerPipe pipe;
        pipe.Answer(c.typed);
        if (c.close) pipe.Close();
        EXPECT_EQ(AskForStoredCopy(Offer(SerialDoubt::Placeholder), pipe.in, pipe.out), c.given);
    }
}

TEST(StoredCopyQuestion, AStopEndsTheQuestionWithoutAnAnswer) {
    AnswerPipe pipe;
    // Asked while the question waits, from another thread as a signal handler would.
    std::thread stop([] { RequestStop(); });
    EXPECT_FALSE(AskForStoredCopy(Offer(SerialDoubt::NoSerial), pipe.in, pipe.out));
    stop.join();
    EXPECT_TRUE(StopRequested());
    // An answer typed after the stop is not taken either.
    pipe.Answer("y\n");
    EXPECT_FALSE(AskForStoredCopy(Offer(SerialDoubt::NoSerial), pipe.in, pipe.out));
}

TEST(StoredCopyQuestion, WithoutATerminalTheStandingChoiceNeverOverridesAKnownAmbiguity) {
    const struct {
        SerialDoubt doubt;
        bool addressFromCopy;
        bool given;
    } cases[] = {
        {SerialDoubt::NoSerial, false, false},           {SerialDoubt::NoSerial, true, true},
        {SerialDoubt::Placeholder, true, true},          {SerialDoubt::SharedSerial, true, false},
        {SerialDoubt::SerialOnAnotherPort, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.doubt));
        AnswerPipe pipe;  // no terminal: nothing is asked
        EXPECT_EQ(DecideStoredCopy(Offer(c.doubt), c.addressFromCopy, pipe.in, pipe.out), c.given);
        std::rewind(pipe.out);
        EXPECT_EQ(std::fgetc(pipe.out), EOF) << "nothing asked";
    }
}

}  // namespace
}  // namespace skylift::test
#endif
