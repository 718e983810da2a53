// kelpora_shot: the desktop frontend's shot command (see src/platform/desktop/desktop_app.h).
#include <iostream>
#include <string>
#include <vector>

#include "platform/desktop/desktop_app.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    return kw::shot_main(args, std::cout, std::cerr);
}
