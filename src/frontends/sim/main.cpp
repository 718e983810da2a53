// kelpora_sim: the game without a screen (docs/sim.md).
#include <csignal>
#include <iostream>
#include <string>
#include <vector>

#include "app/sim.h"

int main(int argc, char** argv) {
    std::ios::sync_with_stdio(false);
    // a reader that goes away (| head) makes writes fail with EPIPE, which the simulator reports,
    // instead of ending it by a signal with no word
    std::signal(SIGPIPE, SIG_IGN);
    std::vector<std::string> args(argv + 1, argv + argc);
    return kw::sim_main(args, std::cout, std::cerr);
}
