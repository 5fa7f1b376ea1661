/*
 * The remembered loggers are tested at three levels: as text, as a list in memory, and as a
 * registry value. The store loads the text, changes the list and writes it back, so a rule broken
 * in one level shows in the next. The list runs from the longest unseen to the latest seen, and is
 * cut at its front when full. Serials met with more than one address are kept apart from the
 * entries and outlive them.
 */
#include "tool/logger_memory.h"

#include <gtest/gtest.h>

#include <string>

#include "support/fake_registry.h"
#include "support/test_addresses.h"
#include "tool/logger_memory_store.h"

namespace skylift::test {
namespace {

// After the header, each line holds address, bridge serial, release and last-seen time between
// tabs, and an empty field keeps its tab. The address digits run opposite to the stored copy:
// 0A1B2C3D4E5F here is 5F:4E:3D:2C:1B:0A there.
constexpr char kTwo[] =
    "skylift-loggers 1\n"
    "logger\t0A1B2C3D4E5F\tA123\tAXN_1.30\t1765000000\n"
    "logger\t112233445566\t\t\t0\n";

TEST(LoggerMemoryText, ReadsWhatItWrites) {
    const auto memory = ParseLoggerMemory(kTwo);
    ASSERT_TRUE(memory);
    ASSERT_EQ(memory->size(), 2u);
    EXPECT_EQ((*memory)[0].address, kAddressA);
    EXPECT_EQ((*memory)[0].portSerial, "A123");
    EXPECT_EQ((*memory)[0].release, "AXN_1.30");
    EXPECT_EQ((*memory)[0].lastSeen, 1765000000);
    EXPECT_EQ((*memory)[1].address, kAddressB);
    EXPECT_TRUE((*memory)[1].portSerial.empty());
    EXPECT_EQ(FormatLoggerMemory(*memory), kTwo);
    // A header alone is a valid memory with no loggers, unlike the empty text, which is refused.
    EXPECT_EQ(ParseLoggerMemory("skylift-loggers 1\n")->size(), 0u);
}

TEST(LoggerMemoryText, RefusesAnythingButAWholeValidMemory) {
    const std::string header = "skylift-loggers 1\n";
    const std::string entry = "logger\t0A1B2C3D4E5F\tA123\tR\t1\n";
    // One bad line refuses the whole text; no row yields the entries that were still readable. The
    // address with a plus sign has the right length but is not all digits, as a lenient number
    // parser might accept it. The doubled entry is valid by itself and fails only because an
    // address may occur once.
    const std::string refused[] = {
        "",
        "skylift-loggers 2\n",
        header + "logger\t0A1B2C3D4E5F\tA123\tR\t1",  // cut short
        header + "logger\t0A1B2C3D4E5\tA123\tR\t1\n",
        header + "logger\t0A1B2C3D4E5G\tA123\tR\t1\n",
        header + "logger\t+A1B2C3D4E5F\tA123\tR\t1\n",
        header + "logger\tFFFFFFFFFFFF\tA123\tR\t1\n",  // no address
        header + "logger\t0A1B2C3D4E5F\tA 123\tR\t1\n",
        header + "logger\t0A1B2C3D4E5F\t" + std::string(65, 'S') + "\tR\t1\n",
        header + "logger\t0A1B2C3D4E5F\tA123\tR\t-1\n",
        header + "logger\t0A1B2C3D4E5F\tA123\tR\t99999999999\n",
        header + "logger\t0A1B2C3D4E5F\tA123\tR\n",
        header + "logger\t0A1B2C3D4E5F\tA123\tR\t1\textra\n",
        header + "other\t0A1B2C3D4E5F\tA123\tR\t1\n",
        header + entry + entry,  // the same logger twice
        header + std::string(40000, 'x') + "\n",
        header + "shared\t\n",
        header + "shared\tA 1\n",
        header + "shared\t0001\nshared\t0001\n",
        header + "shared\t0001\textra\n",
    };
    for (const std::string& text : refused) EXPECT_FALSE(ParseLoggerMemory(text)) << text;
}

TEST(LoggerMemoryChanges, RememberReplacesMovesAndBounds) {
    LoggerMemory memory;
    RememberLogger(memory, {kAddressA, "A123", "R1", 10});
    RememberLogger(memory, {kAddressB, "B456", "", 20});
    // A known address is not added again: its entry moves to the back with the new time, and empty
    // fields keep what was known, here A123 and R1.
    RememberLogger(memory, {kAddressA, "", "", 30});  // seen again, bridge not known this time
    ASSERT_EQ(memory.size(), 2u);
    EXPECT_EQ(memory.back().address, kAddressA);
    EXPECT_EQ(memory.back().portSerial, "A123");
    EXPECT_EQ(memory.back().release, "R1");
    EXPECT_EQ(memory.back().lastSeen, 30);

    RememberLogger(memory, {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, "X", "", 40});
    // The serial contains a space, which the text form refuses. Only that field is ignored; the
    // entry still moves to the back, which is why back() below is kAddressB.
    RememberLogger(memory, {kAddressB, "bad serial", "", 50});
    EXPECT_EQ(memory.size(), 2u) << "an unknown address is never remembered";
    EXPECT_EQ(memory.back().portSerial, "B456") << "text that cannot be kept keeps the old";

    // The counter has eight bits, so the loop ends only while kMaxRememberedLoggers + 5 is at most
    // 255. Together with the two earlier entries, seven more than the limit are offered, so those
    // two and the first five from here are dropped.
    for (std::uint8_t i = 0; i < kMaxRememberedLoggers + 5; ++i)
        RememberLogger(memory, {{i, 1, 2, 3, 4, 5}, "", "", i});
    EXPECT_EQ(memory.size(), kMaxRememberedLoggers);
    EXPECT_EQ(memory.back().lastSeen, kMaxRememberedLoggers + 4) << "the oldest went";
    EXPECT_TRUE(ParseLoggerMemory(FormatLoggerMemory(memory)));

    EXPECT_TRUE(ForgetLogger(memory, memory.back().address));
    // kAddressA has already gone from the front although its time, 30, is later than that of the
    // loop's first entries: position decides, not the time.
    EXPECT_FALSE(ForgetLogger(memory, kAddressA));
}

// A serial number met with a second address is shared for good: forgetting
// the loggers does not make it one logger's again, and the mark is stored.
TEST(LoggerMemoryChanges, ASerialMetWithTwoAddressesStaysShared) {
    LoggerMemory memory;
    RememberLogger(memory, {kAddressA, "0001", "", 1});
    RememberLogger(memory, {kAddressA, "0001", "", 2});
    EXPECT_FALSE(IsSharedSerial(memory, "0001")) << "the same logger again";
    // The mark has a line of its own, written only when there is one.
    EXPECT_EQ(FormatLoggerMemory(memory).find("shared"), std::string::npos)
        << "a memory without shared serials stays in the older form";
    RememberLogger(memory, {kAddressB, "0001", "", 3});
    EXPECT_TRUE(IsSharedSerial(memory, "0001"));
    EXPECT_FALSE(IsSharedSerial(memory, "0002"));
    // Loggers without a serial would otherwise all seem to share one.
    EXPECT_FALSE(IsSharedSerial(memory, ""));
    ForgetLogger(memory, kAddressA);
    ForgetLogger(memory, kAddressB);
    EXPECT_TRUE(IsSharedSerial(memory, "0001"));

    const auto again = ParseLoggerMemory(FormatLoggerMemory(memory));
    ASSERT_TRUE(again);
    // empty() speaks of the entries only. A memory without loggers can still hold marks, so it
    // must not be taken as having nothing to store.
    EXPECT_TRUE(again->empty());
    EXPECT_EQ(again->sharedSerials, std::vector<std::string>{"0001"});
}

TEST(LoggerMemoryChanges, SerialNumbersMatchWholeAndNeverWhenEmpty) {
    LoggerMemory memory;
    RememberLogger(memory, {kAddressA, "S1", "", 1});
    RememberLogger(memory, {kAddressB, "S1", "", 2});
    RememberLogger(memory, {{1, 2, 3, 4, 5, 6}, "", "", 3});
    EXPECT_EQ(EntriesWithSerial(memory, "S1").size(), 2u);
    EXPECT_EQ(EntriesWithSerial(memory, "S").size(), 0u);
    // The third entry has an empty serial, yet asking for the empty serial does not find it.
    EXPECT_EQ(EntriesWithSerial(memory, "").size(), 0u);
}

TEST(LoggerMemoryStoreTest, KeepsTheMemoryBesideTheLastAddress) {
    FakeRegistry registry;
    // This value lies under the same key and must come through the store's writes unchanged.
    registry.PutString(kProductKey, "K204BTMacAddress", "5F:4E:3D:2C:1B:0A");
    LoggerMemoryStore store(registry, kProductKey);
    EXPECT_TRUE(store.Load().empty());
    EXPECT_TRUE(store.Remember({kAddressA, "A123", "", 10}));
    EXPECT_TRUE(store.Remember({kAddressB, "", "", 20}));
    EXPECT_EQ(store.Load().size(), 2u);
    EXPECT_EQ(registry.GetString(kProductKey, "K204BTMacAddress"), "5F:4E:3D:2C:1B:0A");
    const auto value = registry.Get(kProductKey, kLoggerMemoryValueName);
    ASSERT_TRUE(value);
    EXPECT_EQ(value->type, kRegSz);
    EXPECT_EQ(value->data.back(), 0) << "stored with its terminator";
    EXPECT_TRUE(store.Forget(kAddressB));
    // The second call finds no such entry and reports that nothing was removed.
    EXPECT_FALSE(store.Forget(kAddressB));
    EXPECT_EQ(store.Load().size(), 1u);
    // The store has closed every key it opened by now.
    EXPECT_EQ(registry.OpenKeys(), 0);
}

TEST(LoggerMemoryStoreTest, AStoreThatCannotBeReadCountsAsEmpty) {
    FakeRegistry registry;
    LoggerMemoryStore store(registry, kProductKey);
    registry.PutString(kProductKey, kLoggerMemoryValueName, "not a memory");
    EXPECT_TRUE(store.Load().empty());
    FakeRegistry::Value binary;
    binary.type = kRegBinary;
    // The bytes are a valid memory, terminator included, so only the binary type can be why it is
    // not read.
    binary.data.assign(kTwo, kTwo + sizeof kTwo);
    registry.PutValue(kProductKey, kLoggerMemoryValueName, binary);
    EXPECT_TRUE(store.Load().empty());
    // Ten characters over the limit for the stored text.
    registry.PutString(kProductKey, kLoggerMemoryValueName,
                       std::string(kMaxLoggerMemoryText + 10, 'x'));
    EXPECT_TRUE(store.Load().empty());
    registry.FailWith(kErrorAccessDenied);
    // A registry error comes back as false, not as an exception.
    EXPECT_FALSE(store.Remember({kAddressA, "", "", 1}));
}

}  // namespace
}  // namespace skylift::test
