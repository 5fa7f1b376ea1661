#pragma once

namespace skylift::cli {

// `skylift sim ...`: the simulated logger, with the arguments after "sim".
int RunSim(int argc, char** argv);

}  // namespace skylift::cli
