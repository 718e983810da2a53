// The gallery's page of the waves' ink: a wave's life frame by frame on every stage, the foam
// claws at full size, the night's smoke and the sea monster, each beside the same frame drawn by
// an earlier build when one is named.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace kw {

struct gallery_page {
    std::string title;
    std::vector<std::pair<std::string, std::string>> shots;  // file (relative to the folder), caption
};

// Frames are drawn by the kelpora_shot beside the gallery's own program, one process a frame (the
// same options as `./kelpora shot`, so that any build draws the same moments). With
// KELPORA_GALLERY_BEFORE_SHOT naming another build's kelpora_shot, each frame is drawn by it too,
// into before/, and shown first.
bool page_ink(const std::string& out_dir, gallery_page& page, std::string& err);

}  // namespace kw
