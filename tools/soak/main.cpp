// kelpora_soak: every stage with every surfer, played by the autopilot for hours of game time
// (docs/soak.md).
#include <iostream>
#include <string>
#include <vector>

#include "tools/soak/soak.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    return kw::soak::soak_main(args, std::cout, std::cerr);
}
