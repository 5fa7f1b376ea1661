// What the terminal face prints of an update, in full and for scripts (-q).
#include "cli/terminal_face.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "resources/resource_ids.h"
#include "resources/string_table.h"
#include "support/table_text.h"

namespace skylift::cli {
namespace {

using test::TableText;

// The dialog's controls as an update sets them: status texts, and the percent
// of the stage under way.
struct ControlText {
    int control;
    std::string text;
};

std::vector<ControlText> Flash(int stageText, int endText) {
    std::vector<ControlText> texts = {{IDC_STATUS_TEXT, TableText(IDS_INIT_DOWNLOAD)},
                                      {IDC_STATUS_TEXT, TableText(stageText)}};
    for (int percent = 0; percent <= 100; percent += 5)
        texts.push_back({IDC_PERCENT_TEXT, std::to_string(percent)});
    texts.push_back({IDC_STATUS_TEXT, TableText(IDS_FINISHING)});
    texts.push_back({IDC_STATUS_TEXT, TableText(endText)});
    return texts;
}

std::string Shown(const std::vector<ControlText>& texts, bool quiet) {
    std::FILE* out = std::tmpfile();
    EXPECT_NE(out, nullptr);
    {
        TerminalFace face(out, TerminalStyle(out));
        face.SetQuiet(quiet);
        face.SetTransferSizes(1000, 100000);
        for (const ControlText& text : texts) face.OnControlText(text.control, text.text);
        face.ShowCountdown(12);
        face.EndCountdown();
        face.EndLine();
    }
    std::string shown;
    std::rewind(out);
    for (int c; (c = std::fgetc(out)) != EOF;) shown += static_cast<char>(c);
    std::fclose(out);
    return shown;
}

struct FaceCase {
    const char* name;
    int stageText;
    int endText;
};

class QuietFace : public testing::TestWithParam<FaceCase> {};

TEST_P(QuietFace, ShowsOnlyTheVerdictWhereTheFullFaceShowsEveryStep) {
    const std::vector<ControlText> texts = Flash(GetParam().stageText, GetParam().endText);
    const std::string verdict = TableText(GetParam().endText);

    const std::string full = Shown(texts, false);
    EXPECT_NE(full.find(TableText(IDS_INIT_DOWNLOAD)), std::string::npos) << full;
    EXPECT_NE(full.find("100%"), std::string::npos) << full;
    EXPECT_NE(full.find(verdict), std::string::npos) << full;

    EXPECT_EQ(Shown(texts, true), verdict + "\n");
}

INSTANTIATE_TEST_SUITE_P(
    Endings, QuietFace,
    testing::Values(FaceCase{"Success", IDS_DOWNLOAD_FIRMWARE, IDS_SUCCESS},
                    FaceCase{"Failed", IDS_DOWNLOAD_AGENT, IDS_FAILED},
                    FaceCase{"PortFailed", IDS_INIT_AGENT, IDS_PORT_FAILED},
                    FaceCase{"AddressFailed", IDS_DOWNLOAD_FIRMWARE, IDS_ADDRESS_FAILED}),
    [](const testing::TestParamInfo<FaceCase>& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace skylift::cli
