// The replay's marks in a run's scene: on the result board the watch seal (the run just finished
// played again) and the share seal beside it; while a replay plays, the replay's seal at the top
// right with its word and speed (1x, 2x, 4x), which the player's own finger switches. The seal
// is a picture, not a button: a replay's recorded fingers land where the player's did, and must
// never press it. Units: world units of the 640-wide design.
#pragma once

#include <string>

#include "platform/device.h"
#include "platform/object.h"
#include "platform/types.h"

namespace kw {

struct runtime;
class general;
class replay_desk;
class outside_links;
class notice_board;

class replay_marks {
public:
    explicit replay_marks(runtime& rt) : rt(rt) {}

    // Scene start: the root's replay desk (none: the marks stay hidden) and
    // the scene's seals. A run started as a replay shows its seal from the first frame.
    void setup(general& g, replay_desk* replays, obj_ref watch, obj_ref send, obj_ref seal);
    // The result board shows: the watch and share seals, for a run of the player's own that
    // recorded a replay (never while one plays).
    void result_shown();
    // Every displayed frame: the seal's speed follows the desk's.
    void frame();

    // the seals' handlers
    void push_watch();
    void push_send_replay();

    // Whether this run is a replay being watched.
    bool watching() const;
    // The speed the seal shows, "1x", "2x" or "4x".
    std::string speed_text() const;

    // The player's own finger and pad while a replay plays (the game gets the recorded ones):
    // a finger down and up again on the seal, or the pad's A pressed, switches the speed; the
    // pad's B or Back ends the replay. A finger that leaves the seal before lifting switches
    // nothing; buttons already held when the replay began do nothing until let go.
    void watcher_input(int touch_count, const touch& first, const pad_state& pad);

    obj_ref btn_watch, btn_send, seal, seal_word, seal_speed;
    replay_desk* desk = nullptr;
    general* general1 = nullptr;
    notice_board* board = nullptr;
    int finished_before = 0;  // the desk's finished runs when this run's scene was built
    int shown_speed = 0;
    bool finger_on_seal = false;  // the player's finger went down on the seal
    uint32_t pad_last = 0;        // the pad's buttons at the last frame of the replay
    bool pad_seen = false;

    runtime& rt;

private:
    bool on_seal(Vector2 pixels) const;
    void set_active(obj_ref o, bool on);
};

// The marks of the run on the screen, or nullptr with no run loaded.
replay_marks* shown_replay_marks(runtime& rt);
// The frontends' frame hands the player's own touches and pad here while a replay plays, once
// they have been kept from the game.
void replay_watcher_input(runtime& rt, int touch_count, const touch& first, const pad_state& pad);

}  // namespace kw
