// What a screen reader says of the game, in the player's language: the screen shown (the title
// with its carousel page, the how-to pages, a run with its stage, the pause, the result with its
// score, the quit panel) and the label of the button the keys' focus is on. The page puts them in
// its live region when they change; the game draws none of these words.
#pragma once

#include <string>

namespace kw {

struct app;

// "Title: Moonlit night", "Run: Red Fuji", "Paused", "Result: score 1234, new record"...
std::string screen_words(const app& a);
// The focused button's label ("Play Kanagawa", "Resume", "Quit the run"), or "" without a focus.
std::string focus_words(const app& a);

}  // namespace kw
