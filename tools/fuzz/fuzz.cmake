# The fuzz build, included by CMakeLists.txt with -DKELPORA_FUZZ=ON (and only then): the runtime
# core and the game, instrumented for libFuzzer and built with the address and undefined-behaviour
# sanitizers, and kelpora_fuzz, which runs any reader of tools/fuzz/readers.cpp. Clang only:
#
#   CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DKELPORA_FUZZ=ON
#   cmake --build build-fuzz --target kelpora_fuzz
#
# ./kelpora fuzz does this and runs every reader (docs/fuzz.md). None of the desktop frontend,
# the art and font bakes, the tests or the tools is built here.

if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  message(FATAL_ERROR "the fuzz build needs clang (CC=clang CXX=clang++): libFuzzer comes with it")
endif()

# -Wshadow=local is GCC's spelling; the game is held to GCC's warnings in the native build.
get_directory_property(fuzz_opts COMPILE_OPTIONS)
list(REMOVE_ITEM fuzz_opts -Wshadow=local -Werror)
set_directory_properties(PROPERTIES COMPILE_OPTIONS "${fuzz_opts}")
# every object instrumented for the fuzzer's coverage and the sanitizers; a sanitizer's report
# ends the run (the fuzzer keeps the input that caused it)
add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined
                    -fno-omit-frame-pointer -g)

find_package(nlohmann_json REQUIRED)
find_path(RAPIDXML_INCLUDE rapidxml/rapidxml.hpp REQUIRED)

# The runtime core and the game's shared records and services, the same sources as the native
# build's (only what the readers link to is taken from them).
file(GLOB FUZZ_PLATFORM_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/platform/*.cpp)
file(GLOB FUZZ_CORE_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/core/*.cpp)
file(GLOB FUZZ_REPLAY_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/replay/*.cpp)
add_library(kelpora_fuzz_game STATIC ${FUZZ_PLATFORM_SOURCES} ${FUZZ_CORE_SOURCES} ${FUZZ_REPLAY_SOURCES})
target_include_directories(kelpora_fuzz_game PUBLIC ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR} ${RAPIDXML_INCLUDE})
target_link_libraries(kelpora_fuzz_game PUBLIC nlohmann_json::nlohmann_json)

add_executable(kelpora_fuzz ${CMAKE_SOURCE_DIR}/tools/fuzz/fuzz_main.cpp ${CMAKE_SOURCE_DIR}/tools/fuzz/readers.cpp)
target_link_libraries(kelpora_fuzz PRIVATE kelpora_fuzz_game)
target_link_options(kelpora_fuzz PRIVATE -fsanitize=fuzzer,address,undefined)
