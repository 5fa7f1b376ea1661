#ifndef _WIN32
// The loggers of a batch remember themselves at the same time, each through a
// store of its own on the one settings file: no change may be lost, and a
// reader meanwhile sees a whole memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <thread>
#include <vector>

#include "platform/linux/linux_registry.h"
#include "support/fake_registry.h"
#include "support/temp_dir.h"
#include "tool/logger_memory_store.h"

namespace skylift::test {
namespace {

constexpr int kThreads = 4;
constexpr int kEach = 6;

BluetoothAddress AddressOf(int thread, int i) {
    return {
        static_cast<std::uint8_t>(thread), static_cast<std::uint8_t>(i), 0x33, 0x44, 0x55, 0x02};
}

TEST(LoggerMemoryStoreThreads, EveryChangeFromEveryThreadIsKept) {
    TempDir dir;
    LinuxRegistry registry(dir.path());
    std::vector<std::thread> threads;
    std::vector<int> failures(kThreads, 0);
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&registry, &failures, t] {
            LoggerMemoryStore store(registry, kProductKey);
            for (int i = 0; i < kEach; ++i) {
                if (!store.Remember({AddressOf(t, i), "", "", t * 100 + i})) ++failures[t];
                // A reader in the middle of the others' writes sees a whole memory.
                if (store.Load().empty()) ++failures[t];
            }
            if (!store.Forget(AddressOf(t, 0))) ++failures[t];
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(failures, std::vector<int>(kThreads, 0));

    const LoggerMemory memory = LoggerMemoryStore(registry, kProductKey).Load();
    ASSERT_EQ(memory.size(), static_cast<std::size_t>(kThreads * (kEach - 1)));
    for (int t = 0; t < kThreads; ++t) {
        for (int i = 0; i < kEach; ++i) {
            const bool kept = std::any_of(memory.begin(), memory.end(), [&](const LoggerEntry& e) {
                return e.address == AddressOf(t, i) && e.lastSeen == t * 100 + i;
            });
            EXPECT_EQ(kept, i != 0) << "thread " << t << ", logger " << i;
        }
    }
}

}  // namespace
}  // namespace skylift::test
#endif
