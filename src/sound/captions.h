// Captions of what the player would hear: the surfer's calls and the cues that matter (a combo
// paid, a bonus, a crash into a rock, the thunderbolt, the sea monster's hits and its end), as
// short lines in the player's language at the bottom of the field, each for 1.5 s, when the
// player has asked for captions. The board is a component of "main_controler"; the game's code
// posts cues through the sound controller (sound::caption), beside the sound they caption.
#pragma once

#include <array>
#include <string>

#include "platform/object.h"

namespace kw {

struct runtime;
class general;
class prefs_store;

enum class caption_cue : int {
    VOICE,          // the surfer's call; the character number picks its words
    COMBO,          // a combo closed and paid
    BONUS,          // a bonus paid: the plovers', the fire stock's, a crane feather's
    HIT,            // the surfer crashes into a rock
    LIGHTNING,      // the thunderbolt of a large fire stock
    MONSTER_HIT,    // a fire caught strikes the sea monster
    MONSTER_DOWN,   // the sea monster sinks
};

// The caption of a cue in the language general shows (character: 0 to 4, for VOICE).
std::string caption_text(const general& g, caption_cue cue, int character = 0);

class caption_board : public behaviour {
public:
    explicit caption_board(runtime& rt);

    void update(float frame_dt) override;  // the lines' time, not while the game is paused

    // Shows the cue's caption when captions are on: a new line below the ones shown (the oldest
    // goes when there is no room); a cue already shown starts its time again.
    void post(const general& g, caption_cue cue, int character = 0);
    bool enabled() const;

    static constexpr int LINES = 2;
    static constexpr float SECONDS = 1.5f;

    struct line {
        std::string text;
        float left = 0;  // seconds; 0: a free line
    };
    // Oldest first; the trace lists the texts of the lines with time left.
    const std::array<line, LINES>& lines() const { return lines_; }

    obj_ref object;  // with its own canvas, made with the first caption

private:
    void show();
    runtime& rt;
    std::array<line, LINES> lines_{};
};

// The board on "main_controler", made when first asked for; nullptr without a root object.
caption_board* captions(runtime& rt);

}  // namespace kw
