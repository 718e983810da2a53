// Starting the game from its options, the same way in every frontend, and the composition of what
// the runtime plays through: the synthesizer as the clip provider when sound is heard.
#pragma once

#include <string>

#include "app/options.h"
#include "loop/app.h"

namespace kw {

struct runtime;

// The data folder of a run: the one asked for (made when missing), or a fresh temporary one that
// is removed with this object.
class data_folder {
public:
    data_folder() = default;
    ~data_folder();
    data_folder(const data_folder&) = delete;
    data_folder& operator=(const data_folder&) = delete;

    // `asked` empty: a new folder /tmp/<temp_prefix>-XXXXXX. Otherwise the folder is made when
    // missing; one that cannot be had answers false with "<label>: not a folder and cannot be
    // made" (label: "--data-dir DIR", say).
    bool open(const std::string& asked, const std::string& label, const char* temp_prefix, std::string& err);
    const std::string& path() const { return path_; }

private:
    std::string path_;
    bool temporary_ = false;
};

// start_app with the composition: when rt.audio.synthesize is on (a frontend that is heard) the
// synthesizer renders every clip from the scores of <asset_dir>/sound, each when it first plays
// or earlier in the time the frontend gives rt.audio.work_ahead between frames, and the stage's
// music ahead as a run starts; without a sound folder the game plays silence, a broken patch
// file stops the start.
bool compose_app(runtime& rt, const std::string& asset_dir, app& a, std::string& err);

// The start every frontend makes: the seed, language and data folder on the runtime, the app
// (composed), then the character the options ask for and their stage through the same request
// the title makes when a stage is chosen. The screen size is the frontend's to set before.
bool start_game(runtime& rt, const game_options& opt, const std::string& data_dir, app& a, std::string& err);

}  // namespace kw
