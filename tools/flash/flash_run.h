// Measuring the game's flashes: a run (or a visit of the title) played off screen by the
// window's renderer, every displayed frame drawn small and fed to the flash meter, with the
// brightest moments the game has staged on purpose: the thunderbolt of a cashed-in fire stock,
// the sea monster's hit flash at the fastest rate its fires allow, and the white fade of
// leaving the run for the title (and, from the title, the zoom and fade into a run).
#pragma once

#include <string>
#include <vector>

#include "core/records.h"
#include "tools/flash/flash_meter.h"

namespace kw::flash {

struct run_plan {
    bool from_title = false;    // start at the title and choose the stage there (zoom and fade)
    stagename stage = kanagawa;
    int seconds = 10;           // displayed frames of 1/60 s: seconds x 60
    bool lightning = true;      // the thunderbolt, 2 s into the run
    bool monster = true;        // a sea monster on the field from 3 s, hit every 40 ticks
    bool leave = true;          // the quit button 7 s into the run: the fade to white and back
    std::vector<std::string> prefs;  // preferences as --pref gives them ("reduced_motion=1")
    int grid_w = 54, grid_h = 96;    // the picture drawn for the meter, in pixels
    // The meter's cells: blocks of block x block pixels, each read as its mean luminance. A block
    // is about a 150th of the screen, far below the quarter that counts, so a moving pattern (a
    // wave's stripes, its foam sliding over dark water) is seen as the light it gives the block
    // while a flash over a block is seen whole.
    int block = 6;
    int screen_w = 1080, screen_h = 1920;
    std::string asset_dir;      // empty: the assets beside the program
    std::string keep_frames;    // a folder: every frame written there as a PNG (to look at)
};

struct run_report {
    figures fig;
    // seconds into the measure of the window with the most transitions, and of the first window
    // over the threshold (-1: none)
    float peak_second = -1, failing_second = -1;
};

// Plays the plan off screen. False with err when there is no GL or the game cannot start.
bool measure(const run_plan& plan, run_report& out, std::string& err);

// "kanagawa: peak 1 flash a second over a quarter of the screen (at 2.1 s), under the threshold"
std::string describe(const run_plan& plan, const run_report& r);

}  // namespace kw::flash
