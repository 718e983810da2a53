// kelpora-wave: the game on the desktop (./kelpora play; installed by ./kelpora package).
#include <iostream>
#include <string>
#include <vector>

#include "frontends/desktop/play.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    return kw::desktop_main(args, std::cout, std::cerr);
}
