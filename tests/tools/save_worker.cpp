// Saves records in a loop for the kill test, through the game's own save store.
//   kelpora_save_worker <data folder>
// It loads the record found in the folder, takes its number k from hiscore[0] and then writes
// records k+1, k+2, ... until it is killed. Once the first save has gone through it writes one
// byte to standard output. Exit 3: the stored record could not be loaded; exit 4: a save failed.
#include <unistd.h>

#include <string>

#include "core/general.h"
#include "platform/runtime.h"
#include "save_worker_record.h"

namespace {

bool last_line_is(const kw::runtime& rt, const std::string& line) {
    return !rt.log.recent().empty() && rt.log.recent().back() == line;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    kw::runtime rt;
    rt.data.set_folder(argv[1]);
    kw::general g(rt, 1000, 29);
    if (!last_line_is(rt, "ロードしました")) return 3;
    int k = g.save1.hiscore[0];
    bool told = false;
    for (;;) {
        rt.log.clear_recent();
        g.save1 = kw_test::worker_record(++k);
        g.data_save();
        if (!last_line_is(rt, "セーブしました。")) return 4;
        if (!told) {
            told = true;
            if (::write(1, "r", 1) != 1) return 5;
        }
    }
}
