/*
 * Exercises a bounded buffer that joins successive serial reads, so that a tag cut between two
 * reads can still be found. Each read is appended, the oldest bytes drop out once the capacity is
 * passed, and searches run over what is left. Zero bytes count as ordinary data.
 */
#include "device/receive_window.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace skylift::test {
namespace {

void Append(ReceiveWindow& window, const std::string& bytes) {
    window.Append(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

struct WindowCase {
    const char* name;
    std::vector<std::string> reads;
    std::string tag;
    std::size_t found;  // where the tag stands afterwards, or npos
    std::size_t size;   // bytes kept
};

TEST(ReceiveWindowTest, KeepsWhatTheReadsGotWithinItsBound) {
    constexpr std::size_t kCap = ReceiveWindow::kCapacity;
    constexpr std::size_t npos = std::string::npos;
    // Four bytes short of full, so "$PMT" fills the window exactly. An eight-byte tag followed by
    // this filler is four bytes too many: its "$PMT" is dropped and only "K010" remains.
    const std::string filler(kCap - 4, '.');
    const WindowCase cases[] = {
        {"nothing read", {}, "$PMTK010", npos, 0},
        {"tag in one read", {"ab$PMTK010,001*2E\r\n"}, "$PMTK010", 2, 19},
        {"tag cut over two reads", {"xx$PMTK0", "10,001*2E\r\n"}, "$PMTK010", 2, 19},
        {"tag cut over three reads with empty ones between",
         {"$PM", "", "TK0", "", "10"},
         "$PMTK010",
         0,
         8},
        {"zero byte before the tag is kept", {std::string("a\0$PMTK010", 10)}, "$PMTK010", 2, 10},
        {"exactly full", {filler, "$PMT"}, "$PMT", kCap - 4, kCap},
        // The oldest bytes go: the tag's first half is lost, its rest is not a tag.
        {"oldest dropped", {"$PMTK010", filler}, "$PMTK010", npos, kCap},
        {"tag that outlives the drop", {"zz", filler, "$PMTK010"}, "$PMTK010", kCap - 8, kCap},
        {"one read larger than the window keeps its last bytes",
         {std::string(kCap + 100, 'y') + "$PMTK010"},
         "$PMTK010",
         kCap - 8,
         kCap},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new window for each case, as kept bytes would shift the expected positions.
        ReceiveWindow window;
        for (const auto& read : c.reads) Append(window, read);
        EXPECT_EQ(window.Find(c.tag), c.found);
        EXPECT_EQ(window.Text().size(), c.size);
    }
}

TEST(ReceiveWindowTest, FindsLaterOccurrencesAndForgetsOnClear) {
    ReceiveWindow window;
    Append(window, "$PMTK592,0A$PMTK592,0A1B2C3D4E5F*16");
    EXPECT_EQ(window.Find("$PMTK592"), 0u);
    // The first reply, "$PMTK592,0A", is 11 bytes long, so the second tag stands at 11. A search
    // from 1 skips the first tag, and one from 12 starts past both.
    EXPECT_EQ(window.Find("$PMTK592", 1), 11u);
    EXPECT_EQ(window.Find("$PMTK592", 12), std::string::npos);
    window.Clear();
    EXPECT_EQ(window.Find("$PMTK592"), std::string::npos);
    EXPECT_TRUE(window.Text().empty());
}

}  // namespace
}  // namespace skylift::test
