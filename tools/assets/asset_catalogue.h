// The asset catalogue: every sprite, sprite resource, material, template, scene and sound the game
// can load, one line each, and the audit that finds what the code asks for and the assets lack.
//
// The audit learns what the code asks for from the code itself: the name tables the controllers
// keep (the effect pool's pictures, the sound table, the stage music, the character templates) and
// a headless run of the title, every effect kind and every stage with every surfer under the
// autopilot, during which every lookup that finds nothing is heard (platform/asset_audit.h).
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include "platform/asset_audit.h"

namespace kw {

struct runtime;

// One name the code asked for and the assets lack.
struct asset_request {
    asset_kind kind = asset_kind::sprite;
    std::string where;  // the sheet of a sprite, the skeleton of an animation or bone
    std::string name;
    std::string asked_in;  // what was running: "start", "title", "effects", "kanagawa pf_man", ...
    std::string why;  // empty: no such name; otherwise what is wrong with it ("no drawing")

    // "sprite image/kelpora_image1 fish9", "animation man hi_speed", "template pf_foo"
    std::string describe() const;
};

// Collects the misses heard while it is installed, each (kind, where, name) once.
class asset_miss_recorder {
public:
    asset_miss_recorder();
    ~asset_miss_recorder();
    asset_miss_recorder(const asset_miss_recorder&) = delete;
    asset_miss_recorder& operator=(const asset_miss_recorder&) = delete;

    std::string context = "start";  // written into each new miss
    void add(asset_kind kind, std::string_view where, std::string_view name, std::string_view why = {});
    const std::vector<asset_request>& misses() const { return misses_; }

private:
    std::vector<asset_request> misses_;
};

// The listing of what a runtime with loaded assets (and, for scenes, a started app) can load:
//   sheet image/kelpora_image1 sprites=147
//   sprite image/kelpora_image1 num0 64x96              ("no-drawing" appended when unbaked)
//   resource image/back1 880x1200
//   material material_fuji1 texture=wave_fuji1
//   template pf_archo skeleton=archo animations=mato_nashi,... bones=root,...,mato,...
//   template pf_number children=num0,num1,num2,num3
//   scene play
//   sound sound/se01combo
// sound_dir is the synthesizer's folder of scores (assets/sound), where WAV clips may lie too.
std::vector<std::string> list_assets(runtime& rt, const std::string& sound_dir);

struct audit_options {
    std::string asset_dir;
    int64_t stage_ticks = 3000;  // ticks of each stage run (the autopilot plays it)
    int64_t title_ticks = 120;
    bool every_character = true;  // all five surfers on every stage; false: the saved one only
    uint64_t seed = 1;
};

struct audit_result {
    std::vector<asset_request> missing;  // in the order first heard
    std::vector<std::string> sounds_asked;  // every clip path the code loaded, sorted
    int64_t ticks_run = 0;
};

// Runs the audit. False with err only when the game cannot start at all (a broken asset file).
bool audit_assets(const audit_options& opt, audit_result& out, std::string& err);

// `kelpora_assets [--assets DIR] [--ticks N] [--quick] [--list] [--check]`: prints the listing,
// then runs the audit and names every missing asset on standard error. Exit code 1 when anything
// is missing, 2 for bad options.
int assets_main(const std::vector<std::string>& args, std::ostream& out, std::ostream& errs);

}  // namespace kw
