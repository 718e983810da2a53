// Handing a replay to someone else and taking one in: in the browser a link to the same page whose
// fragment carries the replay's bytes in base64url ("#replay=..."); on the desktop a .kwreplay
// file in the data folder, with a notice saying where. A replay brought in (a link's fragment, a
// file named on the command line) is checked whole before anything plays; a damaged or foreign
// one, or another version's, leaves the game on the title with a short notice in the player's
// language and one line in the log.
#pragma once

#include <string>
#include <string_view>

#include "replay/replay.h"

namespace kw {

struct runtime;
class general;
class notice_board;

// base64url without padding (RFC 4648 section 5).
std::string base64url_encode(std::string_view bytes);
// Reads base64url, with or without padding; false on any other character, a length no encoding
// has, or more than max_bytes decoded (checked before anything is allocated).
bool base64url_decode(std::string_view text, std::string& out, size_t max_bytes = REPLAY_MAX_BYTES);

// The fragment of a replay's link, without the '#': "replay=<base64url of the bytes>".
std::string replay_fragment(std::string_view bytes);
inline constexpr std::string_view REPLAY_FRAGMENT_KEY = "replay=";
// Whether a page's fragment ("#replay=..." or "replay=...") asks for a replay.
bool is_replay_fragment(std::string_view fragment);
// The bytes a fragment carries; false with one line in err when it carries none that can be read.
bool bytes_from_fragment(std::string_view fragment, std::string& bytes, std::string& err);

// The name a shared replay is written under in the data folder: "kelpora-<stage>-<score>.kwreplay".
std::string replay_export_name(const replay& r);
inline constexpr const char* REPLAY_EXTENSION = ".kwreplay";

enum class replay_share_outcome { link_offered, file_written, failed };

// The result board's share of the run just finished. Where the frontend offers links (the
// browser: rt.outside.replay_link) the fragment goes there; elsewhere the file is written to the
// data folder and a notice names its full path. A failure posts a notice too.
replay_share_outcome share_replay(runtime& rt, const general& g, notice_board* board, const replay& r);

enum class replay_open_outcome { watching, other_version, damaged };

// A replay brought from outside (the bytes of a link or a file): decoded and checked, then
// watched through desk; refused with the notice and a log line naming `source` otherwise, the
// game left where it is (the title).
replay_open_outcome open_replay_bytes(runtime& rt, replay_desk& desk, const general& g, notice_board* board,
                                      std::string_view bytes, std::string_view source);

// The notice a refusal shows, in the player's language.
std::string refusal_words(const general& g, replay_refusal why);

}  // namespace kw
