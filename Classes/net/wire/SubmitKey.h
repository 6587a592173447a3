#pragma once
#include <string>

// The submit key that proves a score was made by the game for one account. The game and boxvault-rankd
// both build it here, with the same build settings (SUBMIT_KEY_SCORE_OFFSET, SUBMIT_KEY_UUID_POS):
//   key = uuid[pos, pos + 2) + md5_hex(decimal(score + offset) + password) without its first two digits.
// A uuid shorter than pos + 2 gives what it has there (one character, or none), so the key stays well
// defined on both sides; an empty uuid makes no key.
class SubmitKey {
  public:
    static bool Build(long submitScore, const std::string& password, const std::string& uuid,
                      std::string& key);
    static int ScoreOffset();
    static int UuidPos();
};
