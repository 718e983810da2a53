// kelpora_shot: one frame of the game rendered off screen (./kelpora shot, docs/render.md).
#include <iostream>
#include <string>
#include <vector>

#include "frontends/shot/shot.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    return kw::shot_main({"kelpora shot", true}, args, std::cout, std::cerr);
}
