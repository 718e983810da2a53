// kelpora_sounds: renders every sound of assets/sound to WAV files and reports their levels.
//   kelpora_sounds --out DIR [--assets DIR] [NAME ...]
// Writes DIR/NAME.wav for each clip and DIR/levels.txt, the table also printed: length, peak
// (dBFS), integrated loudness (LUFS), the normalisation gain, the limiter's deepest cut and the
// render time. Exit code 1 when a score is broken (its file and line are named).
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/synth/synth.h"

#ifndef KELPORA_DEFAULT_ASSET_DIR
#define KELPORA_DEFAULT_ASSET_DIR "assets"
#endif

int main(int argc, char** argv) {
    std::string out_dir, assets = KELPORA_DEFAULT_ASSET_DIR;
    std::vector<std::string> only;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if ((a == "--out" || a == "--assets") && i + 1 < argc) {
            (a == "--out" ? out_dir : assets) = argv[++i];
        } else if (a == "-h" || a == "--help") {
            std::puts("usage: kelpora_sounds --out DIR [--assets DIR] [NAME ...]");
            return 0;
        } else if (!a.empty() && a[0] != '-') {
            only.push_back(a.rfind("sound/", 0) == 0 ? a : "sound/" + a);
        } else {
            std::fprintf(stderr, "kelpora_sounds: unknown option %s\n", a.c_str());
            return 2;
        }
    }
    if (out_dir.empty()) {
        std::fprintf(stderr, "kelpora_sounds: --out DIR is required\n");
        return 2;
    }
    std::error_code ec;
    std::filesystem::create_directories(out_dir, ec);
    kw::synth::library lib;
    std::string err;
    if (!lib.open(assets + "/sound", err)) {
        std::fprintf(stderr, "kelpora_sounds: %s\n", err.c_str());
        return 1;
    }
    std::vector<std::string> names = only.empty() ? lib.names() : only;
    std::string table;
    char line[256];
    std::snprintf(line, sizeof line, "%-24s %8s %9s %9s %8s %8s %9s\n", "sound", "seconds", "peak dBFS", "LUFS",
                  "gain dB", "limit dB", "render ms");
    table += line;
    int failures = 0;
    double total_ms = 0;
    for (const auto& name : names) {
        std::vector<float> samples;
        kw::synth::render_stats st;
        auto t0 = std::chrono::steady_clock::now();
        if (!lib.render(name, samples, err, &st)) {
            std::fprintf(stderr, "kelpora_sounds: %s\n", err.c_str());
            ++failures;
            continue;
        }
        double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        total_ms += ms;
        std::string base = name.substr(6);
        if (!kw::synth::write_wav(out_dir + "/" + base + ".wav", samples, kw::synth::RATE, err)) {
            std::fprintf(stderr, "kelpora_sounds: %s\n", err.c_str());
            ++failures;
            continue;
        }
        std::snprintf(line, sizeof line, "%-24s %8.2f %9.2f %9.2f %8.2f %8.2f %9.1f\n", base.c_str(), st.seconds,
                      st.peak_db, st.lufs, st.gain_db, st.limited_db, ms);
        table += line;
    }
    std::snprintf(line, sizeof line, "%d sounds, %.0f ms of rendering\n", static_cast<int>(names.size()) - failures,
                  total_ms);
    table += line;
    std::fputs(table.c_str(), stdout);
    std::ofstream(out_dir + "/levels.txt") << table;
    return failures ? 1 : 0;
}
