#pragma once
#include <vector>

#include "engine/input/Input.h"
#include "engine/scene/Layer.h"

class DataPlayer;

// The result panel that slides in at the end of a play: level reached, best, new-record badge,
// and the buttons back to the title and retry.
class ResultLayer : public engine::Layer {
  public:
    enum ResultState : int {
        RESULT_IDLE = 0,
        RESULT_OPEN = 1,
        RESULT_SLIDE = 2,
        RESULT_READY_OPEN = 3,
        RESULT_READY = 4,
        RESULT_RETRY_OPEN = 7,
        RESULT_RETRY = 8,
        RESULT_AD_OPEN = 9,
        RESULT_AD = 10,
        RESULT_DONE = 11,
    };
    enum Tag : int {
        TAG_BG_GRAY = 0,
        TAG_BG_RESULT = 1,
        TAG_NEW_RECORD = 2,
        TAG_LEVEL_LABEL = 3,
        TAG_BEST_LABEL = 4,
        TAG_BTN_TITLE = 5,
        TAG_BTN_RETRY = 6,
    };

    static ResultLayer* create();
    ResultLayer();
    ~ResultLayer() override;
    bool init() override;
    void UpdateResult(int level, int best, bool isNewRecord, int dataKind);
    void updateGame(float dt);
    void onTouchesBegan(const std::vector<engine::Touch*>& touches, engine::Event* event);
    const char* typeName() const override { return "ResultLayer"; }

    float m_dpiScale = 1, m_dpiScaleX = 1, m_dpiScaleY = 1;
    DataPlayer* m_playerData = nullptr;
    float m_time = 0;
    int m_state = RESULT_IDLE;
    int m_resultLevel = 0;
    int m_resultBest = 0;
    bool m_resultNewRecord = false;
};
