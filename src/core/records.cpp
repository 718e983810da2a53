// Enumerator names of the shared records.
#include "core/records.h"

namespace kw {

// Turns the shared enumerations into fixed text and reads a stage back from its text. A value
// without a name gets the text of a real enumerator, so callers receive a printable literal, never
// null, but cannot tell a bad value from the fallback. stage_from_name compares against
// name_of(stagename), which keeps both directions on one set of spellings.
const char* name_of(playmode m) {
    switch (m) {
        case playmode::NONE: return "NONE";
        case playmode::TITLE: return "TITLE";
        case playmode::PLAY1: return "PLAY1";
    }
    return "NONE";
}

const char* name_of(stagename s) {
    switch (s) {
        case kanagawa: return "kanagawa";
        case moonlight: return "moonlight";
        case redfuji: return "redfuji";
        case night: return "night";
    }
    return "kanagawa";
}

const char* name_of(layout_type l) { return l == layout_type::VERTICAL ? "VERTICAL" : "NORMAL"; }

const char* name_of(player_status p) {
    switch (p) {
        case player_status::NONE: return "NONE";
        case player_status::START: return "START";
        case player_status::ONWAVE: return "ONWAVE";
        case player_status::JUMPUP_EFF_ON: return "JUMPUP_EFF_ON";
        case player_status::JUMPUP_EFF_OFF: return "JUMPUP_EFF_OFF";
        case player_status::JUMP_SHORT: return "JUMP_SHORT";
        case player_status::AIRDOWN: return "AIRDOWN";
        case player_status::RESULT: return "RESULT";
        case player_status::FADEOUT: return "FADEOUT";
    }
    return "NONE";  // any other value behaves like NONE
}

const char* name_of(se_name s) {
    // Indexed by the enumerator's value, so the order must follow se_name: BTN2 is 2 and stands
    // third. A new sound at the end needs its entry here and a higher bound below, or it is
    // written as DUMMY.
    static const char* const names[] = {
        "DUMMY", "HOWTO", "BTN2", "BTN3", "BTN4", "WING", "CHANGE", "COIN", "WAVE1", "WAVE2", "VOICE_MAN1",
        "BONUS", "WAVE3", "FISH1", "WHALE", "CHIDORI", "BONUS1", "BONUS2", "BONUS3", "VOICE_WOM1", "VOICE_FROG1",
        "TSURU", "AZARASHI", "VOICE_GOR1", "RAINBOW", "HEIKE1", "UMIBOUZU", "HEIKE2", "ARROW", "KAMINARI", "OIWA",
        "ROCKHIT", "ARCHO", "WIND", "BOMB", "WATER_DOBON", "UNUSED36", "SETTIG_MUSIC", "CAT1", "CAT2",
        "VOICE_MAN2", "VOICE_WOM2", "VOICE_FROG2", "VOICE_GOR2"};
    int i = static_cast<int>(s);
    return (i >= 0 && i < 44) ? names[i] : "DUMMY";
}

bool stage_from_name(const std::string& s, stagename& out) {
    // The match is exact, case included, and out keeps its old value when no stage fits.
    for (int i = 0; i < STAGE_COUNT; ++i)
        if (s == name_of(static_cast<stagename>(i))) {
            out = static_cast<stagename>(i);
            return true;
        }
    return false;
}

}  // namespace kw
