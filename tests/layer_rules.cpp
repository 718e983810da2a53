// Reading the includes and holding them to the rules of the layers.
#include "tests/layer_rules.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <set>

namespace kw::layers {

namespace fs = std::filesystem;

// Walks a source tree, turns its #include lines into records and holds those records to the folder
// rules. read_includes produces one sorted list, and both checkers take that list and answer with
// one message for each fault found, so an empty answer means the rules hold. check_layers judges
// each include on its own, while check_folder_cycles joins them into a graph of folders and
// searches it for loops. Folders are told apart by path text alone, so paths must be relative to
// the scanned folder and use forward slashes.
const std::vector<std::string> GAME_FOLDERS = {"core",   "loop",    "waves", "creatures", "player",
                                               "scoring", "effects", "sound", "title",     "links", "controls", "replay"};

namespace {

// The backends of the runtime: what moves pixels, samples and events, and the synthesizer.
const std::vector<std::string> BACKEND_FOLDERS = {"platform/gl/", "platform/desktop/", "platform/web/",
                                                  "platform/synth/", "platform/headless/"};
// The system's device libraries, by the start of what is included.
const std::vector<std::string> DEVICE_HEADERS = {"SDL", "GL/", "GLES2/", "GLES3/", "EGL/", "AL/", "emscripten"};

// A path without a slash gives an empty string, which is no game folder, so a file at the root of
// the tree falls under none of the folder rules.
std::string first_folder(const std::string& path) {
    size_t slash = path.find('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

bool is_game_folder(const std::string& folder) {
    return std::find(GAME_FOLDERS.begin(), GAME_FOLDERS.end(), folder) != GAME_FOLDERS.end();
}

// rfind with position 0 can match only at the start, so the rest of the string is not searched.
bool starts_with(const std::string& s, const std::string& prefix) { return s.rfind(prefix, 0) == 0; }

bool is_backend_header(const include_line& inc) {
    const auto& list = inc.angle ? DEVICE_HEADERS : BACKEND_FOLDERS;
    return std::any_of(list.begin(), list.end(), [&](const std::string& p) { return starts_with(inc.target, p); });
}

bool is_game_header(const include_line& inc) { return !inc.angle && is_game_folder(first_folder(inc.target)); }

std::string where(const include_line& inc) {
    return inc.file + ":" + std::to_string(inc.line) + " includes " + inc.target;
}

}  // namespace

std::vector<include_line> read_includes(const std::string& src) {
    // Anchored at the start of the line, so an #include behind code or behind // is not read.
    // Group 1 is the opening mark, which tells <...> from "...", and group 2 is the target.
    static const std::regex include_re(R"(^\s*#\s*include\s*([<"])([^">]+)[">])");
    std::vector<include_line> out;
    std::error_code ec;
    // With the error_code overloads a folder that cannot be opened gives an empty list instead of
    // an exception.
    for (fs::recursive_directory_iterator it(src, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path& p = it->path();
        if (!it->is_regular_file(ec) || (p.extension() != ".h" && p.extension() != ".cpp" && p.extension() != ".hpp"))
            continue;
        std::ifstream in(p);
        std::string line;
        int n = 0;
        const std::string rel = fs::relative(p, src).generic_string();
        while (std::getline(in, line)) {
            ++n;
            std::smatch m;
            if (!std::regex_search(line, m, include_re)) continue;
            out.push_back({rel, n, m[2].str(), m[1].str() == "<"});
        }
    }
    // Directory order is unspecified. Sorting keeps the messages stable and decides which include
    // is named for a step between two folders.
    std::sort(out.begin(), out.end(),
              [](const include_line& a, const include_line& b) { return a.file != b.file ? a.file < b.file : a.line < b.line; });
    return out;
}

std::vector<std::string> check_layers(const std::vector<include_line>& includes) {
    std::vector<std::string> broken;
    for (const include_line& inc : includes) {
        const std::string folder = first_folder(inc.file);
        if (!inc.angle && starts_with(inc.target, "tools/"))
            broken.push_back(where(inc) + ": nothing under src/ includes tools/");
        // Only the first folder counts, so a backend such as platform/desktop/window.cpp is held
        // to the same rule as the runtime.
        if (folder == "platform" && is_game_header(inc))
            broken.push_back(where(inc) + ": the runtime includes a game header");
        if (is_game_folder(folder) && is_backend_header(inc))
            broken.push_back(where(inc) + ": a game folder includes a backend header");
        if (folder == "frontends" && is_game_header(inc))
            broken.push_back(where(inc) + ": a frontend includes a game header (src/app is its way to the game)");
    }
    return broken;
}

std::vector<std::string> check_folder_cycles(const std::vector<include_line>& includes) {
    // folder -> folder it includes, with the first include that does
    std::map<std::string, std::map<std::string, const include_line*>> edges;
    for (const include_line& inc : includes) {
        const std::string from = first_folder(inc.file), to = first_folder(inc.target);
        if (inc.angle || from == to || !is_game_folder(from) || !is_game_folder(to)) continue;
        // emplace keeps the entry already there, so the first include in sorted order stands for
        // the step. The pointers lead into the caller's list, which must stay unchanged during the
        // call.
        edges[from].emplace(to, &inc);
    }
    std::vector<std::string> broken;
    // two folders that include each other
    for (const auto& [from, outs] : edges)
        for (const auto& [to, inc] : outs) {
            auto back = edges.find(to);
            // The pair turns up from both ends; from < to lets only one through, so player and
            // waves are reported once, under player.
            if (from < to && back != edges.end() && back->second.count(from))
                broken.push_back(from + " and " + to + " include each other (" + where(*inc) + "; " +
                                 where(*back->second.at(from)) + ")");
        }
    // a longer loop: the shortest way back to a folder, for each folder on one
    std::set<std::set<std::string>> reported;
    for (const std::string& start : GAME_FOLDERS) {
        // breadth first from start until it is reached again
        std::map<std::string, std::string> came_from;
        std::vector<std::string> queue{start};
        bool found = false;
        std::string last;
        // The queue grows while it is read, so it is walked by index; push_back could invalidate
        // an iterator.
        for (size_t i = 0; i < queue.size() && !found; ++i) {
            auto e = edges.find(queue[i]);
            if (e == edges.end()) continue;
            for (const auto& [to, inc] : e->second) {
                (void)inc;
                if (to == start) {
                    found = true;
                    last = queue[i];
                    break;
                }
                // came_from also marks the folders already visited, which ends the search on any
                // graph and keeps the shortest way to each.
                if (!came_from.count(to) && to != start) {
                    came_from[to] = queue[i];
                    queue.push_back(to);
                }
            }
        }
        if (!found) continue;
        std::vector<std::string> loop{start};
        // Walks back from the last folder, each insert going right behind start: {creatures},
        // {creatures, sound}, {creatures, effects, sound}.
        for (std::string f = last; f != start; f = came_from[f]) loop.insert(loop.begin() + 1, f);
        if (loop.size() < 3) continue;  // a pair, named above
        std::set<std::string> members(loop.begin(), loop.end());
        // The same loop is found again from its other folders. A set of members ignores where the
        // loop starts, so only the first finding is reported.
        if (!reported.insert(members).second) continue;
        std::string text, steps;
        for (size_t i = 0; i < loop.size(); ++i) {
            const std::string& a = loop[i];
            // The modulo closes the loop: with three folders, step 2 goes from loop[2] back to
            // loop[0].
            const std::string& b = loop[(i + 1) % loop.size()];
            text += a + " -> ";
            steps += (steps.empty() ? "" : "; ") + where(*edges[a][b]);
        }
        broken.push_back(text + start + " (" + steps + ")");
    }
    return broken;
}

}  // namespace kw::layers
