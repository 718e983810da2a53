// Short notices to the player, one at a time on a paper-on-ink strip near the bottom of the
// screen: where a shared picture went, that the record was restored, that progress cannot be
// saved. The board is a component of "main_controler"; texts come already in the player's
// language, except those the record's own store leaves in general::notices_waiting, which the
// board words itself when it shows them.
#pragma once

#include <string>
#include <vector>

#include "platform/object.h"

namespace kw {

struct runtime;

class notice_board : public behaviour {
public:
    explicit notice_board(runtime& rt);

    void update(float frame_dt) override;

    // Shows text for the given seconds once the notices before it have gone. A notice of the same
    // key, shown or waiting, is replaced by this one (a second share's "saved" notice, say).
    void post(const std::string& key, const std::string& text, float seconds);
    // A screen capture is taken of the frame being built: nothing of the board may be in it. The
    // notice on the screen comes back in the next frame with the time it had left.
    void hide_for_capture();

    bool showing() const;
    const std::string& text_shown() const;
    size_t waiting() const { return queue_.size(); }

    // The notice's root object with its own canvas, made when the first notice shows.
    obj_ref object;

    static constexpr float SECONDS = 5;  // how long a notice of the record's store stays

private:
    struct notice {
        std::string key, text;
        float left = 0;  // seconds
    };
    void take_waiting_from_general();
    void show(const notice& n);
    runtime& rt;
    std::vector<notice> queue_;  // [0] is on the screen while shown_
    bool shown_ = false;
    bool hidden_for_capture_ = false;  // nothing shows in the frame of a capture
    uint64_t capture_frame_ = 0;
    bool hidden_now() const;
    uint64_t shown_frame_ = 0;
};

// The board on "main_controler", made when first asked for; nullptr without a root object.
notice_board* notices(runtime& rt);

}  // namespace kw
