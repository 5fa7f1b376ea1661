/*
 * Runs XdgDataFolders over a table of environment values and compares the whole list it returns,
 * order and length included. The values of the variables are passed as arguments, so the process's
 * own environment plays no part. A null pointer stands for a variable that is not set.
 */
#ifndef _WIN32
#include "platform/linux/data_folders.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace skylift::test {
namespace {

using Folders = std::vector<std::string>;

TEST(XdgDataFolders, TheUsersFolderFirstThenTheSystems) {
    struct Case {
        const char* name;
        const char* dataHome;
        const char* home;
        const char* dataDirs;
        Folders folders;
    };
    // In the "none twice" row the data home /usr/share and the entries /usr/share and /usr/share//
    // all lead to /usr/share/skylift, which is listed once, at its first place; /opt follows.
    const std::vector<Case> cases = {
        {"defaults",
         nullptr,
         "/home/ann",
         nullptr,
         {"/home/ann/.local/share/skylift", "/usr/local/share/skylift", "/usr/share/skylift"}},
        {"empty variables take the defaults",
         "",
         "/home/ann",
         "",
         {"/home/ann/.local/share/skylift", "/usr/local/share/skylift", "/usr/share/skylift"}},
        {"set variables",
         "/data/ann",
         "/home/ann",
         "/opt/share:/usr/share/",
         {"/data/ann/skylift", "/opt/share/skylift", "/usr/share/skylift"}},
        {"relative entries are ignored",
         "rel/data",
         "/home/ann",
         "share::/usr/share:.",
         {"/usr/share/skylift"}},
        {"no home", nullptr, nullptr, nullptr, {"/usr/local/share/skylift", "/usr/share/skylift"}},
        {"a relative home",
         nullptr,
         "home/ann",
         nullptr,
         {"/usr/local/share/skylift", "/usr/share/skylift"}},
        {"none twice",
         "/usr/share",
         "/home/ann",
         "/usr/share:/usr/share//:/opt",
         {"/usr/share/skylift", "/opt/skylift"}},
        {"the root folder", "/", nullptr, "/", {"/skylift"}},
    };
    for (const Case& c : cases) {
        // Puts the row's name into a failure message, as all rows share one EXPECT.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(XdgDataFolders(c.dataHome, c.home, c.dataDirs, "skylift"), c.folders);
    }
}

}  // namespace
}  // namespace skylift::test
#endif
