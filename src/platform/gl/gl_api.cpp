// Loading the GL entry points by name.
#include "platform/gl/gl_api.h"

namespace kw {

// Fills the function table by expanding the header's two lists, looking up each listed name with
// "gl" put before it. A missing required entry ends the load at once with its name in err. An
// optional one is tried again with the EXT suffix and may stay null without failing the load.
bool gl_functions::load(loader get_proc, std::string& err) {
#define KW_GL_LOAD(ret, name, args)                                                  \
    name = reinterpret_cast<ret(GL_APIENTRY*) args>(get_proc("gl" #name));            \
    if (!name) {                                                                      \
        err = "the GL entry point gl" #name " is missing";                            \
        return false;                                                                 \
    }
    KW_GL_FUNCTIONS(KW_GL_LOAD)
#undef KW_GL_LOAD
#define KW_GL_LOAD_OPTIONAL(ret, name, args)                                                             \
    name = reinterpret_cast<ret(GL_APIENTRY*) args>(get_proc("gl" #name));                               \
    if (!name) name = reinterpret_cast<ret(GL_APIENTRY*) args>(get_proc("gl" #name "EXT"));
    KW_GL_OPTIONAL_FUNCTIONS(KW_GL_LOAD_OPTIONAL)
#undef KW_GL_LOAD_OPTIONAL
    return true;
}

}  // namespace kw
