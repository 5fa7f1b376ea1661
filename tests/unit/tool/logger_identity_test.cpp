/*
 * Whether a USB bridge's serial number is enough to say which logger hangs on a port is decided
 * from the remembered loggers and what the port shows. A doubt is worked out first, and a
 * remembered address is given only when there is none and an entry matches. The other tests cover
 * the looser fallback for a single logger, the comparison of a bridge before and after, and the
 * snapshot that keeps a batch's decisions steady while its siblings write to the same memory. The
 * snapshot travels as text and has to survive that trip whole.
 */
#include "tool/logger_identity.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "support/test_addresses.h"

namespace skylift::test {
namespace {

// A maker's default matches in either case, and only exactly: A50285BI is caught, A50285BJ is not.
// The forms caught are the empty or very short text, one character repeated, and digits counting
// up. 0002 and 00010001 fit none of these and count as real.
TEST(LoggerIdentity, PlaceholderSerialNumbersAreKnownByMakerAndByForm) {
    const struct {
        const char* serial;
        bool placeholder;
    } cases[] = {
        {"", true},          {"1", true},          {"A1B", true},       {"0001", true},
        {"a50285bi", true},  {"A50285BI", true},   {"0000000", true},   {"FFFFFFFF", true},
        {"123456789", true}, {"0123456789", true}, {"A50285BJ", false}, {"FT4ZK9QX", false},
        {"0002", false},     {"SIM-A", false},     {"00010001", false},
    };
    for (const auto& c : cases) EXPECT_EQ(IsPlaceholderSerial(c.serial), c.placeholder) << c.serial;
}

TEST(LoggerIdentity, ARememberedAddressIsGivenOnlyWhenNothingSpeaksAgainstTheSerial) {
    LoggerMemory one;
    RememberLogger(one, {kAddressA, "FT4ZK9QX", "", 1});
    LoggerMemory placeholder;
    RememberLogger(placeholder, {kAddressA, "0001", "", 1});
    LoggerMemory twoUnderOne;  // an older memory: two entries, no mark
    // The entries are pushed directly because RememberLogger would mark the serial as shared on
    // the second address. This way the two entries alone must raise the doubt.
    twoUnderOne.push_back({kAddressA, "FT4ZK9QX", "", 1});
    twoUnderOne.push_back({kAddressB, "FT4ZK9QX", "", 2});
    // The opposite case: a single entry, so only the mark can raise the doubt.
    LoggerMemory marked = one;
    marked.sharedSerials.push_back("FT4ZK9QX");

    // The last member of port tells whether another port shows the same serial: 1 in the case of
    // that name, 0 elsewhere.
    const struct {
        const char* name;
        const LoggerMemory* memory;
        PortIdentity port;
        SerialDoubt doubt;
        bool given;
    } cases[] = {
        {"its own bridge", &one, {"FT4ZK9QX", "", 0}, SerialDoubt::None, true},
        {"no serial", &one, {"", "", 0}, SerialDoubt::NoSerial, false},
        {"a maker's default", &placeholder, {"0001", "", 0}, SerialDoubt::Placeholder, false},
        {"another port shows it too",
         &one,
         {"FT4ZK9QX", "", 1},
         SerialDoubt::SerialOnAnotherPort,
         false},
        {"two entries under it",
         &twoUnderOne,
         {"FT4ZK9QX", "", 0},
         SerialDoubt::SharedSerial,
         false},
        {"marked shared", &marked, {"FT4ZK9QX", "", 0}, SerialDoubt::SharedSerial, false},
        {"a serial never met", &one, {"GX77PQ01", "", 0}, SerialDoubt::None, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DoubtAboutSerial(*c.memory, c.port), c.doubt);
        const auto given = CertainRememberedAddress(*c.memory, c.port);
        // No doubt does not yet mean an address: GX77PQ01 raises none, but no entry carries it, so
        // nothing is given.
        EXPECT_EQ(given.has_value(), c.given);
        if (given) {
            EXPECT_EQ(*given, kAddressA);
        }
    }
    // A known ambiguity means there is evidence of a second bridge or logger with this serial. A
    // placeholder or a missing serial only fails to tell loggers apart, which the fallback in the
    // next test can live with.
    EXPECT_TRUE(IsKnownAmbiguity(SerialDoubt::SharedSerial));
    EXPECT_TRUE(IsKnownAmbiguity(SerialDoubt::SerialOnAnotherPort));
    EXPECT_FALSE(IsKnownAmbiguity(SerialDoubt::Placeholder));
    EXPECT_FALSE(IsKnownAmbiguity(SerialDoubt::NoSerial));
}

TEST(LoggerIdentity, TheDialogsFallbackHoldsOnlyForOneLoggerMetAlone) {
    LoggerMemory one;
    RememberLogger(one, {kAddressA, "0001", "", 1});
    LoggerMemory two = one;
    RememberLogger(two, {kAddressB, "GX77PQ01", "", 2});
    LoggerMemory shared = one;
    shared.sharedSerials.push_back("0002");
    EXPECT_TRUE(StoredCopyFitsTheOnlyLogger({}, kAddressA, SerialDoubt::NoSerial));
    // The serial may be a placeholder here because the memory holds one logger and the stored copy
    // names that same one. An empty memory, as above, does not contradict the copy either.
    EXPECT_TRUE(StoredCopyFitsTheOnlyLogger(one, kAddressA, SerialDoubt::Placeholder));
    EXPECT_FALSE(StoredCopyFitsTheOnlyLogger(one, kAddressB, SerialDoubt::None));
    EXPECT_FALSE(StoredCopyFitsTheOnlyLogger(two, kAddressB, SerialDoubt::None));
    EXPECT_FALSE(StoredCopyFitsTheOnlyLogger(one, kAddressA, SerialDoubt::SerialOnAnotherPort));
    // The mark is for 0002 while the only entry has 0001, and it still refuses: a mark comes from
    // a serial met with two addresses, so more than one logger has been here.
    EXPECT_FALSE(StoredCopyFitsTheOnlyLogger(shared, kAddressA, SerialDoubt::None));
}

TEST(LoggerIdentity, TheBridgeIsTheSameWhileSerialAndUsbLocationAgree) {
    // The comparison is not symmetric. A location known before must be found again, so losing it
    // counts as another bridge. With none known before, the serial alone decides, whatever
    // location shows up now.
    const struct {
        PortIdentity before, now;
        bool same;
    } cases[] = {
        {{"SIM-A", "bus 1, device 5", 0}, {"SIM-A", "bus 1, device 5", 0}, true},
        {{"SIM-A", "bus 1, device 5", 0}, {"SIM-A", "bus 1, device 9", 0}, false},  // replugged
        {{"SIM-A", "bus 1, device 5", 0}, {"SIM-A", "", 0}, false},
        {{"SIM-A", "", 0}, {"SIM-A", "bus 1, device 9", 0}, true},  // no location to compare
        {{"SIM-A", "", 0}, {"SIM-B", "", 0}, false},
        {{"", "bus 2, device 3", 0}, {"", "bus 2, device 4", 0}, false},  // no serial, replugged
    };
    for (const auto& c : cases)
        EXPECT_EQ(SameBridge(c.before, c.now), c.same)
            << c.before.serial << " " << c.before.usbLocation << " / " << c.now.usbLocation;
}

TEST(LoggerIdentity, ABatchDecidesOnTheMemoryAsItBeganWithTheSharedMarksSince) {
    RememberedAtStart start;
    RememberLogger(start.memory, {kAddressA, "FT4ZK9QX", "", 1});
    // The copy is taken before the sibling's changes, so start and now differ by one entry and one
    // mark.
    LoggerMemory now = start.memory;
    RememberLogger(now, {kAddressB, "GX77PQ01", "", 2});  // a sibling's entry
    now.sharedSerials.push_back("0001");

    // Entries come from the start, shared marks from now. A sibling's new entry thus cannot change
    // what this run decides, while a new warning about a serial still reaches it.
    const LoggerMemory decided = MemoryForDecisions(now, start);
    ASSERT_EQ(decided.size(), 1u);
    EXPECT_EQ(decided.front().address, kAddressA);
    EXPECT_TRUE(IsSharedSerial(decided, "0001"));
    EXPECT_FALSE(CertainRememberedAddress(decided, {"GX77PQ01", "", 0}));
    // Without a snapshot the current memory is used as it is, with both entries.
    EXPECT_EQ(MemoryForDecisions(now, std::nullopt).size(), 2u);
}

TEST(LoggerIdentity, TheBatchsSnapshotReadsBackAndRefusesAnythingElse) {
    RememberedAtStart start;
    start.storedCopy = "5F:4E:3D:2C:1B:0A";
    RememberLogger(start.memory, {kAddressA, "FT4ZK9QX", "AXN_1.30", 1765000000});
    start.memory.sharedSerials.push_back("0001");
    const std::string text = FormatRememberedAtStart(start);
    const auto back = ParseRememberedAtStart(text);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->storedCopy, start.storedCopy);
    // Comparing the formatted texts covers every stored field and the shared marks at once.
    EXPECT_EQ(FormatLoggerMemory(back->memory), FormatLoggerMemory(start.memory));

    RememberedAtStart garbage;
    garbage.storedCopy = "5F:4E";
    // Formatting drops a malformed copy, so the result can be parsed. The same malformed copy
    // written straight into the text, as in the third refusal below, makes the whole snapshot
    // invalid.
    EXPECT_EQ(ParseRememberedAtStart(FormatRememberedAtStart(garbage))->storedCopy, "")
        << "a copy that is no address is carried as none";
    // The last text lacks only its final newline, which is how a snapshot cut short is noticed.
    for (const std::string& refused :
         {std::string(), std::string("skylift-batch-start 1\n"),
          std::string("skylift-batch-start 1\nlast\t5F:4E\nskylift-loggers 1\n"),
          std::string("skylift-batch-start 2\nlast\t\nskylift-loggers 1\n"),
          std::string("skylift-batch-start 1\nlast\t\nskylift-loggers 1\nlogger\tx\n"),
          text.substr(0, text.size() - 1)})
        EXPECT_FALSE(ParseRememberedAtStart(refused)) << refused;
}

TEST(LoggerIdentity, AStoredCopyCountsOnlyAsSixPairsOfDigits) {
    // The text must have exactly 17 characters, with a hex pair at every third position and a
    // separator that is not itself a digit. The leading-space case has the right length but
    // shifted pairs. The literal with \x01 is split in two because \x01A would be read as one
    // character.
    const struct {
        const char* text;
        std::optional<BluetoothAddress> address;
    } cases[] = {
        {"5F:4E:3D:2C:1B:0A", kAddressA},
        {"5f:4e:3d:2c:1b:0a", kAddressA},
        {"5F-4E 3D.2C/1B_0A", kAddressA},
        {"5F:4E", std::nullopt},
        {"ZZ:ZZ:ZZ:ZZ:ZZ:01", std::nullopt},
        {"5F:4E:3D:2C:1B:0", std::nullopt},
        {"5F:4E:3D:2C:1B:0A:", std::nullopt},
        {"5F4E3D2C1B0A", std::nullopt},
        {"5F04E03D02C01B00A", std::nullopt},
        {"5F:4E:3D:2C:1B:\x01"
         "A",
         std::nullopt},
        {" 5F:4E:3D:2C:1B:0", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(ParseStoredAddressText(c.text), c.address) << c.text;
}

}  // namespace
}  // namespace skylift::test
