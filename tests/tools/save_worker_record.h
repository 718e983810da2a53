// The records the save worker writes, shared by the worker and the kill test: record k is
// complete and distinct from every other, and its number can be read back from hiscore[0].
#pragma once

#include "core/records.h"

namespace kw_test {

inline kw::save_data worker_record(int k) {
    kw::save_data s;
    s.volume_se = k % 4;
    s.volume_bgm = (k / 4) % 4;
    s.character = k % 5;
    s.menu_pic = k % 8;
    for (int i = 0; i < 16; ++i) {
        s.hiscore[i] = k;
        s.play_count[i] = k + i;
        s.check_howto[i] = ((k >> (i % 8)) & 1) != 0;
    }
    s.review_dialog = (k % 2) != 0;
    return s;
}

}  // namespace kw_test
