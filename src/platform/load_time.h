// Code that runs once, while the game's files are read, marked between KW_LOAD_TIME_BEGIN and
// KW_LOAD_TIME_END: the browser build compiles it for size (the download is what a player waits
// for there), the run's code beside it for speed. Other builds compile it as the rest.
#pragma once

#ifdef __EMSCRIPTEN__
#define KW_LOAD_TIME_BEGIN _Pragma("clang attribute push(__attribute__((minsize)), apply_to = function)")
#define KW_LOAD_TIME_END _Pragma("clang attribute pop")
#else
#define KW_LOAD_TIME_BEGIN
#define KW_LOAD_TIME_END
#endif
