// skylift-sim: a simulated Telvora R-5300X on a pseudo-terminal.

#include "simulator.h"

int main(int argc, char** argv) { return skylift::sim::RunSimulator(argc, argv); }
