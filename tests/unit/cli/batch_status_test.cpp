// The status lines a batch reads from its children: outside input, so every
// field is checked and anything malformed is dropped, never half-taken.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "cli/batch/status.h"

namespace skylift::cli {
namespace {

// For a line that must be refused, just valid is compared; the kind, text and percent there are
// fillers.
struct LineCase {
    std::string line;
    bool valid;
    StatusKind kind;
    std::string text;
    int percent;
};

// Valid lines must give their exact kind, text and percent; malformed ones must give no field.
TEST(BatchStatus, ParsesOnlyWholeCheckedFields) {
    // "step " takes 5 characters, so this line is exactly kMaxStatusLine long and is accepted; the
    // case with one more x is refused.
    const std::string longStep = "step " + std::string(kMaxStatusLine - 5, 'x');
    // The pairs mark the limits: "percent 0" passes but "08" and "0042" do not, as leading zeros
    // are refused. An address needs six colon-separated hex pairs and keeps its letter case. A
    // version may hold no space and not 65 characters. A step refuses control characters and bytes
    // outside ASCII, and the keyword must be in lower case.
    const std::vector<LineCase> cases = {
        {"step Download and Update Firmware...", true, StatusKind::kStep,
         "Download and Update Firmware...", 0},
        {"percent 0", true, StatusKind::kPercent, "", 0},
        {"percent 100", true, StatusKind::kPercent, "", 100},
        {"address 0A:1b:2C:3D:4E:5F", true, StatusKind::kAddress, "0A:1b:2C:3D:4E:5F", 0},
        {"before AXN_1.28", true, StatusKind::kBefore, "AXN_1.28", 0},
        {"after AXN_1.30_SIM_0001", true, StatusKind::kAfter, "AXN_1.30_SIM_0001", 0},
        {longStep, true, StatusKind::kStep, std::string(kMaxStatusLine - 5, 'x'), 0},
        {longStep + "x", false, StatusKind::kStep, "", 0},
        {"percent 101", false, StatusKind::kPercent, "", 0},
        {"percent -1", false, StatusKind::kPercent, "", 0},
        {"percent 0042", false, StatusKind::kPercent, "", 0},
        {"percent 08", false, StatusKind::kPercent, "", 0},
        {"percent 4x", false, StatusKind::kPercent, "", 0},
        {"percent ", false, StatusKind::kPercent, "", 0},
        {"address 0A:1B:2C:3D:4E", false, StatusKind::kAddress, "", 0},
        {"address 0A-1B-2C-3D-4E-5F", false, StatusKind::kAddress, "", 0},
        {"address 0G:1B:2C:3D:4E:5F", false, StatusKind::kAddress, "", 0},
        {"after AXN 1.30", false, StatusKind::kAfter, "", 0},
        {"after " + std::string(65, 'A'), false, StatusKind::kAfter, "", 0},
        {"before ", false, StatusKind::kBefore, "", 0},
        {"step ", false, StatusKind::kStep, "", 0},
        {"step bell\a", false, StatusKind::kStep, "", 0},
        {"step caf\xc3\xa9", false, StatusKind::kStep, "", 0},
        {"step", false, StatusKind::kStep, "", 0},
        {"verdict 0", false, StatusKind::kStep, "", 0},
        {"Step Testing", false, StatusKind::kStep, "", 0},
        {"", false, StatusKind::kStep, "", 0},
    };
    for (const LineCase& c : cases) {
        SCOPED_TRACE(c.line);
        const auto field = ParseStatusLine(c.line);
        ASSERT_EQ(field.has_value(), c.valid);
        if (!field) continue;
        EXPECT_EQ(field->kind, c.kind);
        EXPECT_EQ(field->text, c.text);
        EXPECT_EQ(field->percent, c.percent);
    }
}

// The fields here hold values the parser refuses, such as a line break, an empty step or 250
// percent. Formatting has to mend them, so a child can never send a line that its batch would
// drop. Text and percent may change on the way, which is why only the kind is compared.
TEST(BatchStatus, WhatIsFormattedAlwaysParsesBack) {
    const std::vector<StatusField> fields = {
        {StatusKind::kStep, "Testing...Please wait 30 secend.", 0},
        {StatusKind::kStep, "line\nbreak and \x1b[2J escape", 0},
        {StatusKind::kStep, std::string(1000, 'y'), 0},
        {StatusKind::kStep, "", 0},
        {StatusKind::kPercent, "", 250},
        {StatusKind::kPercent, "", -3},
        {StatusKind::kAfter, "AXN 1.30", 0},
        {StatusKind::kBefore, std::string(300, 'R'), 0},
    };
    for (const StatusField& field : fields) {
        const std::string line = FormatStatusLine(field);
        SCOPED_TRACE(line);
        ASSERT_EQ(line.back(), '\n');
        // The first newline must be the last character; one left inside a step would split the
        // field into two lines.
        EXPECT_EQ(line.find('\n'), line.size() - 1);
        // The parser takes a line without its newline, as the splitter hands it over.
        const auto parsed = ParseStatusLine(std::string_view(line).substr(0, line.size() - 1));
        ASSERT_TRUE(parsed);
        EXPECT_EQ(parsed->kind, field.kind);
    }
    // Out-of-range percents are brought to the nearest bound, and a character a version may not
    // hold becomes a question mark.
    EXPECT_EQ(FormatStatusLine({StatusKind::kPercent, "", 250}), "percent 100\n");
    EXPECT_EQ(FormatStatusLine({StatusKind::kAfter, "AXN 1.30", 0}), "after AXN?1.30\n");
}

// The bound is 8 characters, not counting the newline. Depending on dropOverlong, a longer line is
// either left out whole or handed on in runs of 8.
TEST(BatchStatus, SplitterKeepsLinesWholeAcrossPiecesAndBoundsThem) {
    struct SplitCase {
        std::vector<std::string> pieces;
        bool dropOverlong;
        std::vector<std::string> lines;
    };
    // In the first case "step A" and "bc" join to "step Abc", exactly 8 characters, and "pc" waits
    // for " 5". The 20 characters of "tail without newline" come as 8, 8 and 4, and empty lines
    // are kept as lines.
    const std::vector<SplitCase> cases = {
        {{"step A", "bc\npc", " 5\n"}, true, {"step Abc", "pc 5"}},
        {{"12345678", "9\nok\n"}, true, {"ok"}},                  // overlong dropped to its newline
        {{"1234567890\nok\n"}, false, {"12345678", "90", "ok"}},  // carried in pieces
        {{"12345678\n"}, true, {"12345678"}},                     // exactly the bound
        {{"tail without newline"}, false, {"tail wit", "hout new", "line"}},
        {{"\n\n"}, true, {"", ""}},
    };
    for (const SplitCase& c : cases) {
        // A new splitter for each case, since it carries an unfinished line from one Add to the
        // next.
        LineSplitter splitter(8, c.dropOverlong);
        std::vector<std::string> lines;
        const auto collect = [&lines](std::string_view line) { lines.emplace_back(line); };
        for (const std::string& piece : c.pieces) splitter.Add(piece.data(), piece.size(), collect);
        // Hands over a last line that had no newline, such as the final "line" of the tail case.
        splitter.Finish(collect);
        EXPECT_EQ(lines, c.lines) << c.pieces.front();
    }
}

// Seven calls give five lines: the repeated percent and the repeated step are left out, though an
// unchanged percent is told again after a new step.
TEST(BatchStatus, WriterTellsEachChangeOnceAsWholeLines) {
    std::FILE* stream = std::tmpfile();
    ASSERT_NE(stream, nullptr);
    StatusWriter writer(stream);
    writer.Step("Download Agent...");
    writer.Percent(10);
    writer.Percent(10);
    writer.Step("Download Agent...");
    writer.Address("0A:1B:2C:3D:4E:5F");
    writer.Step("Testing...");
    writer.Percent(10);  // a new step starts its percent afresh
    // C requires repositioning between writing and reading the same stream; the rewind also
    // flushes what was written.
    std::rewind(stream);
    std::string text(4096, '\0');
    text.resize(std::fread(text.data(), 1, text.size(), stream));
    std::fclose(stream);
    EXPECT_EQ(text,
              "step Download Agent...\npercent 10\naddress 0A:1B:2C:3D:4E:5F\nstep "
              "Testing...\npercent 10\n");
    EXPECT_TRUE(writer.AddressTold());
    // A writer made without a stream is inactive.
    EXPECT_FALSE(StatusWriter().Active());
}

}  // namespace
}  // namespace skylift::cli
