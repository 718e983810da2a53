// kelpora_gallery: see gallery.h.
#include <iostream>
#include <string>
#include <vector>

#include "tools/gallery/gallery.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    return kw::gallery_main(args, std::cout, std::cerr);
}

// What Mesa's drivers (pinned by the gallery) hold until the end of the process is not a leak of
// ours; read only by the sanitizer build.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:swrast_dri\nleak:libgallium\nleak:libEGL_mesa\nleak:libGLX_mesa\nleak:libglapi\nleak:libLLVM\n"
           "leak:libdrm\nleak:libEGL.so\nleak:libGLESv2\n";
}
