// What the player reads and hears of replays, in the six languages: the seals' names for the
// screen reader, the word on the replay's seal, and the notices of a replay shared, saved or
// refused.
#pragma once

#include "core/general.h"

namespace kw::replay_words {

// the word on the seal a replay wears while it plays
inline constexpr translations SEAL = {"リプレイ", "Replay", "重播", "回放", "리플레이", "Rejeu"};
// the screen reader's names of the seals
inline constexpr translations WATCH = {"リプレイを見る", "Watch the run", "觀看重播", "观看回放", "리플레이 보기",
                                       "Revoir la partie"};
inline constexpr translations SEND = {"リプレイを送る", "Share the replay", "分享重播", "分享回放", "리플레이 공유",
                                      "Partager le rejeu"};
inline constexpr translations WATCH_BEST = {"ベストを見る", "Watch the best run", "觀看最佳紀錄", "观看最佳纪录",
                                            "최고 기록 보기", "Revoir le meilleur"};
inline constexpr translations SPEED = {"速さ", "speed", "速度", "速度", "속도", "vitesse"};
inline constexpr translations SPEED_SEAL = {"リプレイの速さ", "Replay speed", "重播速度", "回放速度", "리플레이 속도",
                                            "Vitesse du rejeu"};

// the notices
inline constexpr translations OTHER_VERSION = {
    "別のバージョンのゲームで作られたリプレイです", "Made with another version of the game",
    "這段重播是以其他版本的遊戲製作的", "这段回放是用其他版本的游戏制作的", "다른 버전의 게임으로 만든 리플레이입니다",
    "Fait avec une autre version du jeu"};
inline constexpr translations DAMAGED = {"このリプレイは読めません", "This replay cannot be read",
                                         "無法讀取這段重播", "无法读取这段回放", "이 리플레이를 읽을 수 없습니다",
                                         "Ce rejeu est illisible"};
// followed by the file's full path
inline constexpr translations SAVED = {"リプレイを保存しました:", "Replay saved:", "重播已儲存:", "回放已保存:",
                                       "리플레이 저장:", "Rejeu enregistré :"};
inline constexpr translations NOT_SAVED = {"リプレイを保存できません", "The replay cannot be saved",
                                           "無法儲存重播", "无法保存回放", "리플레이를 저장할 수 없습니다",
                                           "Impossible d'enregistrer le rejeu"};

}  // namespace kw::replay_words
