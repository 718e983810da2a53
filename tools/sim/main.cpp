// kelpora_sim: the game without a screen (see docs/sim.md).
#include <iostream>
#include <string>
#include <vector>

#include "tools/sim/sim.h"

int main(int argc, char** argv) {
    std::ios::sync_with_stdio(false);
    std::vector<std::string> args(argv + 1, argv + argc);
    return kw::sim_main(args, std::cout, std::cerr);
}
