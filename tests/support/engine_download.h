#pragma once
// One download through a flash library the way the binding drives it: both
// handles, the three files loaded, the records built, port COMn.

#include <gtest/gtest.h>

#include <string>

#include "flash/flash_library.h"
#include "flash/flash_records.h"

namespace skylift::test {

inline std::int32_t RunEngineDownload(FlashLibrary& library, const std::string& agentPath,
                                      const std::string& scatterPath, const std::string& imagePath,
                                      int portNumber) {
    FlashHandle agent = 0, download = 0;
    library.CreateAgentHandle(&agent);
    library.CreateDownloadHandle(&download);
    EXPECT_EQ(library.LoadAgentFile(agent, agentPath.c_str()), 0);
    EXPECT_EQ(library.LoadScatterFile(download, scatterPath.c_str()), 0);
    EXPECT_EQ(library.LoadImageFile(download, 0, imagePath.c_str()), 0);
    FlashPortSettings port;
    FlashAgentArgs agentArgs;
    FlashImageArgs imageArgs;
    BuildFlashPortSettings(port, portNumber);
    BuildFlashAgentArgs(agentArgs, agent, {}, 0);
    BuildFlashImageArgs(imageArgs, download, {});
    return library.RunDownload(&port, &agentArgs, &imageArgs, nullptr, nullptr);
}

}  // namespace skylift::test
