// kelpora_atlas --art DIR --out DIR [--rsvg PROGRAM]: bakes the art (run by the build).
#include <iostream>
#include <string>

#include "tools/atlas/atlas.h"

int main(int argc, char** argv) {
    kw::atlas::bake_options opt;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (i + 1 >= argc) {
            std::cerr << "kelpora_atlas: " << a << " needs a value\n";
            return 2;
        }
        std::string v = argv[++i];
        if (a == "--art") opt.art_dir = v;
        else if (a == "--out") opt.out_dir = v;
        else if (a == "--rsvg") opt.rsvg = v;
        else if (a == "--files") continue;  // the build's hash of the drawing list: a change re-runs the bake
        else {
            std::cerr << "kelpora_atlas: unknown option \"" << a << "\"\n";
            return 2;
        }
    }
    if (opt.art_dir.empty() || opt.out_dir.empty()) {
        std::cerr << "usage: kelpora_atlas --art DIR --out DIR [--rsvg PROGRAM]\n";
        return 2;
    }
    std::string err;
    if (!kw::atlas::bake(opt, std::cout, err)) {
        std::cerr << "kelpora_atlas: " << err << "\n";
        return 1;
    }
    return 0;
}
