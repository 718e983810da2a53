// kelpora_atlas --art DIR --out DIR [--rsvg PROGRAM] [--scale PX] [--big-area UNITS2 --big-scale PX]
// [--exact-pages] [--group NAME=PATTERN,... ...]:
// bakes the art (run by the build at 2 pixels per world unit; the browser's bake asks for fewer).
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <string>

#include "tools/atlas/atlas.h"

int main(int argc, char** argv) {
    kw::atlas::bake_options opt;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--exact-pages") {
            opt.exact_pages = true;
            continue;
        }
        if (i + 1 >= argc) {
            std::cerr << "kelpora_atlas: " << a << " needs a value\n";
            return 2;
        }
        std::string v = argv[++i];
        if (a == "--art") opt.art_dir = v;
        else if (a == "--out") opt.out_dir = v;
        else if (a == "--rsvg") opt.rsvg = v;
        else if (a == "--group") {
            kw::atlas::bake_options::page_group g;
            std::string err;
            if (!kw::atlas::parse_page_group(v, g, err)) {
                std::cerr << "kelpora_atlas: " << err << "\n";
                return 2;
            }
            opt.groups.push_back(std::move(g));
        }
        else if (a == "--scale" || a == "--big-area" || a == "--big-scale") {
            char* end = nullptr;
            float f = std::strtof(v.c_str(), &end);
            if (v.empty() || *end || !std::isfinite(f)) {
                std::cerr << "kelpora_atlas: " << a << " needs a number, not \"" << v << "\"\n";
                return 2;
            }
            (a == "--scale" ? opt.scale : a == "--big-area" ? opt.big_area : opt.big_scale) = f;
        } else if (a == "--files") continue;  // the build's hash of the drawing list: a change re-runs the bake
        else {
            std::cerr << "kelpora_atlas: unknown option \"" << a << "\"\n";
            return 2;
        }
    }
    if (opt.art_dir.empty() || opt.out_dir.empty()) {
        std::cerr << "usage: kelpora_atlas --art DIR --out DIR [--rsvg PROGRAM] [--scale PX] [--big-area UNITS2 --big-scale PX] [--exact-pages] [--group NAME=PATTERN,...]\n";
        return 2;
    }
    std::string err;
    if (!kw::atlas::bake(opt, std::cout, err)) {
        std::cerr << "kelpora_atlas: " << err << "\n";
        return 1;
    }
    return 0;
}
