// kelpora_assets: every asset the game can load, and every one the code asks for that is missing.
#include <iostream>
#include <string>
#include <vector>

#include "tools/assets/asset_catalogue.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    return kw::assets_main(args, std::cout, std::cerr);
}
