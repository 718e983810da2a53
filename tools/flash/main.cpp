// kelpora_flash: the game's flashes measured over rendered frames, stage by stage, against the
// general flash threshold (no more than three flashes in any one second over a quarter of the
// screen). Exit 0 when every measure is within it, 1 when one is over it or cannot be made, 2 on
// a bad option.
//   kelpora_flash [--stage S] [--title] [--seconds N] [--without lightning|monster|leave]...
//                [--pref NAME=VALUE]... [--frames DIR]
#include <iostream>
#include <string>
#include <vector>

#include "core/prefs.h"
#include "tools/flash/flash_run.h"

int main(int argc, char** argv) {
    using namespace kw;
    std::vector<flash::run_plan> plans;
    flash::run_plan base;
    bool one_stage = false, title = false;
    stagename only = kanagawa;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&](const char* what) -> std::string {
            if (i + 1 >= argc) {
                std::cerr << "kelpora_flash: " << a << " needs " << what << "\n";
                std::exit(2);
            }
            return argv[++i];
        };
        if (a == "--stage") {
            const std::string s = value("a stage");
            bool found = false;
            for (int k = 0; k < STAGE_COUNT; ++k)
                if (s == name_of(static_cast<stagename>(k))) only = static_cast<stagename>(k), found = true;
            if (!found) {
                std::cerr << "kelpora_flash: --stage must be kanagawa, moonlight, redfuji or night, not \"" << s << "\"\n";
                return 2;
            }
            one_stage = true;
        } else if (a == "--seconds") {
            const std::string s = value("a number");
            if (s.empty() || s.size() > 3 || s.find_first_not_of("0123456789") != std::string::npos || std::stoi(s) < 1) {
                std::cerr << "kelpora_flash: --seconds must be 1 to 999, not \"" << s << "\"\n";
                return 2;
            }
            base.seconds = std::stoi(s);
        } else if (a == "--title") {
            title = true;
        } else if (a == "--without") {
            // the staged moments left out, to see what each one adds: lightning, monster, leave
            const std::string s = value("lightning, monster or leave");
            if (s == "lightning") base.lightning = false;
            else if (s == "monster") base.monster = false;
            else if (s == "leave") base.leave = false;
            else {
                std::cerr << "kelpora_flash: --without takes lightning, monster or leave, not \"" << s << "\"\n";
                return 2;
            }
        } else if (a == "--pref") {
            const std::string v = value("NAME=VALUE");
            const size_t eq = v.find('=');
            player_prefs check;
            std::string err;
            if (eq == std::string::npos || !set_pref_text(check, v.substr(0, eq), v.substr(eq + 1), err)) {
                std::cerr << "kelpora_flash: " << (err.empty() ? "--pref must be NAME=VALUE, not \"" + v + "\"" : err) << "\n";
                return 2;
            }
            base.prefs.push_back(v);
        } else if (a == "--frames") {
            base.keep_frames = value("a folder");
        } else {
            std::cerr << "kelpora_flash: unknown option \"" << a << "\" (--stage S, --title, --seconds N, --without W, --pref NAME=VALUE, --frames DIR)\n";
            return 2;
        }
    }
    for (int k = 0; k < STAGE_COUNT; ++k) {
        if (one_stage && k != static_cast<int>(only)) continue;
        flash::run_plan p = base;
        p.stage = static_cast<stagename>(k);
        p.from_title = title;
        plans.push_back(p);
    }
    int rc = 0;
    for (const flash::run_plan& p : plans) {
        flash::run_report r;
        std::string err;
        if (!flash::measure(p, r, err)) {
            std::cerr << "kelpora_flash: " << err << "\n";
            return 1;
        }
        std::cout << flash::describe(p, r) << "\n";
        if (!r.fig.passes()) rc = 1;
    }
    return rc;
}
