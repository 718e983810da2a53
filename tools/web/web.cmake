# The browser build, included by CMakeLists.txt under emcmake (and only then): the game, the
# renderer and the browser backend as kelpora.js + kelpora.wasm, then the site folder with our
# page, the assets the game reads and a native build's bake of the art and the fonts.
#
#   emcmake cmake -S . -B build-emscripten -G Ninja [-DKELPORA_WEB_BAKED=build/baked] [-DKELPORA_WEB_OUT=build/web]
#   cmake --build build-emscripten
#
# No port is downloaded: GL is WebGL 1 (Emscripten's html5 layer) through the renderer's GL ES 2
# code, the fingers are our page's pointer events, sound is Web Audio fed by the runtime's mixer,
# and the header-only libraries come from the system's include folder.

set(KELPORA_WEB_BAKED ${CMAKE_SOURCE_DIR}/build/baked CACHE PATH
    "A native build's baked folder (atlas/ and fonts/): ./kelpora web bakes it first")
set(KELPORA_WEB_OUT ${CMAKE_SOURCE_DIR}/build/web CACHE PATH "Where the site is put together")
if(NOT EXISTS ${KELPORA_WEB_BAKED}/atlas/sprites.json OR NOT EXISTS ${KELPORA_WEB_BAKED}/fonts/latin.json)
  message(WARNING "${KELPORA_WEB_BAKED} holds no bake yet: bake it with a native build first "
                  "(cmake --build build --target kelpora_bake_atlas kelpora_bake_fonts; ./kelpora web does)")
endif()
set(KELPORA_WEB_SYSTEM_INCLUDE /usr/include CACHE PATH
    "Folder holding the header-only nlohmann/, rapidxml/ and stb/ (Debian's packages)")

# -Wshadow=local is GCC's spelling; Emscripten's clang does not know it. The game is held to
# GCC's warnings in the native build; clang warns of other things in code written against GCC,
# so here only the browser backend's own sources turn warnings into errors.
get_directory_property(web_opts COMPILE_OPTIONS)
list(REMOVE_ITEM web_opts -Wshadow=local -Werror)
set_directory_properties(PROPERTIES COMPILE_OPTIONS "${web_opts}")

# Only those three folders of the system's headers: the rest of /usr/include (glibc's) would
# shadow Emscripten's own C library.
set(WEB_SYSINC ${CMAKE_BINARY_DIR}/sysinc)
file(MAKE_DIRECTORY ${WEB_SYSINC})
foreach(lib nlohmann rapidxml stb)
  set(probe ${KELPORA_WEB_SYSTEM_INCLUDE}/${lib})
  if(NOT IS_DIRECTORY ${probe})
    message(FATAL_ERROR "${probe} is missing (install nlohmann-json3-dev librapidxml-dev libstb-dev)")
  endif()
  file(CREATE_LINK ${probe} ${WEB_SYSINC}/${lib} SYMBOLIC)
endforeach()

# Every source of the game, the runtime, the app layer and the browser backend and frontend; none
# of the desktop backend, the other frontends or the simulator's trace. New folders under src/
# come in by themselves.
file(GLOB_RECURSE WEB_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/*.cpp)
list(FILTER WEB_SOURCES EXCLUDE REGEX "/src/platform/desktop/|/src/frontends/(desktop|shot|sim)/|/src/app/sim\\.cpp$")

# Exceptions. The readers of the game's files catch what the JSON and XML readers throw at a broken
# file; nothing else catches. Emscripten's exceptions are JavaScript's: a source compiled to catch
# sends every call that may unwind through a JavaScript trampoline (slow, and most of the code's
# size), so only the sources that hold a catch are compiled so ("catching"; "all": every source).
# A throw still goes through the others' frames to the reader's catch, as in every build.
set(KELPORA_WEB_EXCEPTIONS "catching" CACHE STRING "Sources compiled to catch exceptions: catching (those with a catch) or all")
set(WEB_CATCHING_SOURCES "")
foreach(src ${WEB_SOURCES})
  file(STRINGS ${src} catches REGEX "(^|})[ \t]*catch[ \t]*\\(")
  if(catches OR KELPORA_WEB_EXCEPTIONS STREQUAL "all")
    list(APPEND WEB_CATCHING_SOURCES ${src})
  endif()
endforeach()
set_property(SOURCE ${WEB_CATCHING_SOURCES} APPEND PROPERTY COMPILE_OPTIONS -fexceptions)
set(WEB_CATCHING_REGEX "^$")
foreach(src ${WEB_CATCHING_SOURCES})
  string(REGEX REPLACE "([][+.*()^$?|\\\\])" "\\\\\\1" quoted "${src}")
  string(APPEND WEB_CATCHING_REGEX "|^${quoted}$")
endforeach()
# A catch in a header would be compiled into sources that do not catch, and would never catch there.
file(GLOB_RECURSE WEB_HEADERS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/*.h)
foreach(h ${WEB_HEADERS})
  file(STRINGS ${h} catches REGEX "(^|})[ \t]*catch[ \t]*\\(")
  if(catches)
    message(FATAL_ERROR "${h} catches an exception: move the catch into a .cpp (the browser build compiles "
                        "only the sources that catch to catch)")
  endif()
endforeach()

# The code that runs once or seldom — loading and checking the game's files, the save and the
# settings, the title and its panels, links, replays' bytes, the options, start-up — is compiled
# for size: a run's tick never enters it. The run's tick (waves, creatures, surfer, scoring,
# effects, sound, the runtime's objects, tweens, sprites, skeletons, templates, text and the
# render batches), the synthesizer and the page's frame stay at KELPORA_WEB_OPT.
set(KELPORA_WEB_COLD_OPT "-Oz" CACHE STRING "Optimisation level of the cold sources (empty: KELPORA_WEB_OPT)")
set(WEB_COLD_REGEX "/src/(core/(save|prefs|scene_file|marks|records|label_fit)|title/[a-z_]+|links/[a-z_]+|app/(options|start|input_script|announce|replay_open|state_fields)|loop/app|controls/quit_panel|replay/(replay|replay_share|replay_store)|platform/(storage|data_paths|opener|language_name|material|gl/png_file|synth/(score|library)))\\.cpp$")
set(WEB_COLD_SOURCES ${WEB_SOURCES})
list(FILTER WEB_COLD_SOURCES INCLUDE REGEX "${WEB_COLD_REGEX}")
list(FILTER WEB_SOURCES EXCLUDE REGEX "${WEB_COLD_REGEX}")
if(KELPORA_WEB_COLD_OPT)
  set_property(SOURCE ${WEB_COLD_SOURCES} APPEND PROPERTY COMPILE_OPTIONS ${KELPORA_WEB_COLD_OPT})
endif()
# Of a template or inline function that several sources compile the linker keeps the first copy
# it meets, and that must be the fast one: the sources of the run's tick that do not catch come
# first, then those that catch, then the cold ones.
set(web_hot_catching ${WEB_CATCHING_SOURCES})
if(WEB_COLD_SOURCES)
  list(REMOVE_ITEM web_hot_catching ${WEB_COLD_SOURCES})
endif()
if(web_hot_catching)
  list(REMOVE_ITEM WEB_SOURCES ${web_hot_catching})
endif()
list(APPEND WEB_SOURCES ${web_hot_catching} ${WEB_COLD_SOURCES})
add_executable(kelpora ${WEB_SOURCES})
file(GLOB WEB_OWN_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/platform/web/*.cpp
                                            ${CMAKE_SOURCE_DIR}/src/frontends/web/*.cpp)
set_property(SOURCE ${WEB_OWN_SOURCES} APPEND PROPERTY COMPILE_OPTIONS -Werror)
target_include_directories(kelpora PRIVATE ${CMAKE_SOURCE_DIR}/src)
target_include_directories(kelpora SYSTEM PRIVATE ${WEB_SYSINC})  # their warnings are not ours
# The files live in the page's memory file system: assets under /assets, the bake under /baked
# (src/platform/data_paths.cpp), the persistent folder (IndexedDB) under /data.
# Emscripten's libc++ lacks the floating-point from_chars and to_chars: a small header supplies them.
target_compile_options(kelpora PRIVATE "SHELL:-include ${CMAKE_SOURCE_DIR}/src/platform/web/charconv_compat.h")

set(WEB_GLUE ${CMAKE_SOURCE_DIR}/src/platform/web/web_glue.js)
set(WEB_LIBRARY ${CMAKE_SOURCE_DIR}/src/platform/web/web_library.js)
set(WEB_EXPORTS _main,_kw_web_pointer,_kw_web_background,_kw_web_audio_state,_kw_web_audio_mix,_kw_web_hook,_kw_web_sample)
target_link_options(kelpora PRIVATE
  -fexceptions
  -sENVIRONMENT=web
  -sALLOW_MEMORY_GROWTH=1
  -sINITIAL_MEMORY=67108864
  -sMIN_WEBGL_VERSION=1 -sMAX_WEBGL_VERSION=1
  -sFORCE_FILESYSTEM=1
  -lidbfs.js
  -sEXPORTED_FUNCTIONS=${WEB_EXPORTS}
  -sEXPORTED_RUNTIME_METHODS=UTF8ToString
  # what the page hands the module (web/page.js, web_glue.js): Emscripten reads no other Module field
  "-sINCOMING_MODULE_JS_API=[arguments,canvas,print,printErr,onAbort,preRun,instantiateWasm]"
  # the TextDecoder of every browser the page runs in (docs/web.md), without a fallback decoder
  -sTEXTDECODER=2
  # no GL ES error kinds that WebGL lacks tracked; no fullscreen or pointer lock requests deferred
  # to a later event (the game makes none)
  -sGL_TRACK_ERRORS=0 -sHTML5_SUPPORT_DEFERRING_USER_SENSITIVE_REQUESTS=0
  --pre-js ${WEB_GLUE}
  --js-library ${WEB_LIBRARY}
  # kelpora.js.symbols beside the build's .wasm names its functions (tools/web/wasm_sizes.py)
  --emit-symbol-map)
# kelpora.js minified by Closure Compiler (npm's google-closure-compiler, installed into
# tools/web/node_modules by the driver): 163 KB to 77 KB, 38 KB to 25 KB brotli. With the rest of
# the runtime's glue it renames web_glue.js's own names; what other scripts use is quoted there.
# Without it (no npm) the link leaves kelpora.js as Emscripten's optimizer wrote it.
set(KELPORA_WEB_CLOSURE "${CMAKE_SOURCE_DIR}/tools/web/node_modules/.bin/google-closure-compiler" CACHE FILEPATH
    "Closure Compiler for kelpora.js (empty or missing: not minified)")
set(web_link_env NODE_PATH=/usr/share/nodejs)
if(KELPORA_WEB_CLOSURE AND EXISTS "${KELPORA_WEB_CLOSURE}")
  target_link_options(kelpora PRIVATE --closure 1)
  list(APPEND web_link_env EM_CLOSURE_COMPILER=${KELPORA_WEB_CLOSURE})
else()
  message(STATUS "no Closure Compiler at \"${KELPORA_WEB_CLOSURE}\": kelpora.js is not minified (tools/web: npm ci)")
endif()
# Further link options, for trying a build against another (tools/web/compare_builds.mjs).
set(KELPORA_WEB_LINK_EXTRA "" CACHE STRING "Further options of the link (e.g. -sMALLOC=emmalloc)")
if(KELPORA_WEB_LINK_EXTRA)
  separate_arguments(web_link_extra UNIX_COMMAND "${KELPORA_WEB_LINK_EXTRA}")
  target_link_options(kelpora PRIVATE ${web_link_extra})
endif()
set_target_properties(kelpora PROPERTIES LINK_DEPENDS "${WEB_GLUE};${WEB_LIBRARY}")
# The JavaScript optimizer of Debian's emscripten needs acorn from the system's node modules.
set_target_properties(kelpora PROPERTIES CXX_LINKER_LAUNCHER "${CMAKE_COMMAND};-E;env;${web_link_env}")
# Optimised without debug information (DWARF would make the .wasm several times larger). The
# level goes to the compiler and to the link, where emcc runs binaryen's wasm-opt at that level;
# KELPORA_WEB_WASM_OPT runs wasm-opt once more on the linked .wasm (docs/web.md has the figures).
set(KELPORA_WEB_OPT "-O2" CACHE STRING "Optimisation level of the browser build (-O2, -O3, -Os, -Oz)")
set(KELPORA_WEB_WASM_OPT "" CACHE STRING "Options of a further wasm-opt pass on the linked .wasm (empty: none)")
set(CMAKE_CXX_FLAGS_RELEASE "${KELPORA_WEB_OPT} -DNDEBUG")
set(CMAKE_CXX_FLAGS_RELWITHDEBINFO "${KELPORA_WEB_OPT} -DNDEBUG")
if(KELPORA_WEB_WASM_OPT)
  find_program(WASM_OPT wasm-opt REQUIRED)
  separate_arguments(wasm_opt_args UNIX_COMMAND "${KELPORA_WEB_WASM_OPT}")
  add_custom_command(TARGET kelpora POST_BUILD
    COMMAND ${WASM_OPT} ${wasm_opt_args} $<TARGET_FILE_DIR:kelpora>/kelpora.wasm -o $<TARGET_FILE_DIR:kelpora>/kelpora.wasm
    COMMENT "wasm-opt ${KELPORA_WEB_WASM_OPT} on kelpora.wasm" VERBATIM)
endif()

# The site: page, scripts, manifest, icons, service worker, the game and its files.
file(GLOB_RECURSE WEB_PAGE_FILES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/web/*)
file(GLOB_RECURSE WEB_ASSET_FILES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/assets/*)
list(FILTER WEB_ASSET_FILES EXCLUDE REGEX "/assets/art/")
file(GLOB WEB_LOGOS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/assets/art/kelpora_image2/logo_*.svg)
find_program(PYTHON3 python3 REQUIRED)
find_program(RSVG_CONVERT rsvg-convert REQUIRED)
add_custom_command(OUTPUT ${KELPORA_WEB_OUT}/files.json
  COMMAND ${PYTHON3} ${CMAKE_SOURCE_DIR}/tools/web/stage.py
          --page ${CMAKE_SOURCE_DIR}/web --assets ${CMAKE_SOURCE_DIR}/assets --baked ${KELPORA_WEB_BAKED}
          --game $<TARGET_FILE:kelpora> --icon ${CMAKE_SOURCE_DIR}/assets/art/icon/kelpora-wave.svg
          --rsvg ${RSVG_CONVERT} --out ${KELPORA_WEB_OUT}
  DEPENDS kelpora ${CMAKE_SOURCE_DIR}/tools/web/stage.py ${CMAKE_SOURCE_DIR}/tools/web/precompress.py
          ${CMAKE_SOURCE_DIR}/assets/art/icon/kelpora-wave.svg
          ${WEB_PAGE_FILES} ${WEB_ASSET_FILES} ${WEB_LOGOS}
          ${KELPORA_WEB_BAKED}/atlas/sprites.json ${KELPORA_WEB_BAKED}/fonts/latin.json
  COMMENT "Putting the site together in ${KELPORA_WEB_OUT}"
  VERBATIM)
# The same site as it is published (./kelpora web --dist DIR writes it elsewhere): every file but
# index.html, the manifest and sw.js named by its contents. The browser test serves it from a
# folder of the host.
add_custom_command(OUTPUT ${KELPORA_WEB_OUT}-dist/index.html
  COMMAND ${PYTHON3} ${CMAKE_SOURCE_DIR}/tools/web/stage.py
          --page ${CMAKE_SOURCE_DIR}/web --assets ${CMAKE_SOURCE_DIR}/assets --baked ${KELPORA_WEB_BAKED}
          --game $<TARGET_FILE:kelpora> --icon ${CMAKE_SOURCE_DIR}/assets/art/icon/kelpora-wave.svg
          --rsvg ${RSVG_CONVERT} --hashed-names --out ${KELPORA_WEB_OUT}-dist
  DEPENDS ${KELPORA_WEB_OUT}/files.json
  COMMENT "Putting the published site together in ${KELPORA_WEB_OUT}-dist"
  VERBATIM)
add_custom_target(kelpora_web ALL DEPENDS ${KELPORA_WEB_OUT}/files.json ${KELPORA_WEB_OUT}-dist/index.html)
