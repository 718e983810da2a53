// Whether a frame needs drawing: a picture that stands still (the pause panel down, the title
// left alone between its clouds' moves) is drawn once and then left on the screen until it
// changes. The game keeps ticking at 60 Hz; only the drawing is spared.
//
// What counts as a change is whatever moves the frame's digest (frame_signature, render_list.h):
// a tween, an animation, a tick that moved anything, the fade, a notice, a caption, a new text,
// a texture arriving, the window's or the viewport's size, the camera. The frontends force a
// frame where the digest cannot know: the window uncovered (its pixels may be gone), a
// screenshot asked for. And when in doubt it draws: at least one frame in REFRESH_FRAMES is
// drawn whatever, so a change the digest missed shows within a second.
#pragma once

#include <cstdint>

namespace kw {

class still_frame {
public:
    // Frames a standing picture is left without a redraw at most (one second at 60 Hz).
    static constexpr int REFRESH_FRAMES = 60;

    // The frame about to be shown has this digest; forced: it must be drawn. True: draw it.
    bool should_draw(uint64_t signature, bool forced) {
        const bool draw = forced || !have_ || signature != last_ || since_ + 1 >= REFRESH_FRAMES;
        if (draw) {
            last_ = signature;
            have_ = true;
            since_ = 0;
            ++drawn_;
        } else {
            ++since_;
            ++spared_;
        }
        return draw;
    }
    // The picture on the screen is gone or no longer known (a lost context, a new surface).
    void forget() { have_ = false; }

    int64_t drawn() const { return drawn_; }
    int64_t spared() const { return spared_; }

private:
    uint64_t last_ = 0;
    bool have_ = false;
    int since_ = 0;
    int64_t drawn_ = 0, spared_ = 0;
};

}  // namespace kw
