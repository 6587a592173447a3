#pragma once
#include <string>

#include "engine/scene/Layer.h"

// What other layers (the result layer, the scene) may ask of a play without knowing its class.
class BasePlayLayer : public engine::LayerColor {
  public:
    struct _tBasePlayLayerScoreIce {
        int score = 0;   // level index a play reached
        std::string key; // submit key made for that score
    };
    struct _tBasePlayLayerScore {
        static constexpr int COUNT = 20;
        _tBasePlayLayerScoreIce entry[COUNT]; // best first after each sort
    };

    virtual bool IsFinishGame() = 0;
    virtual void ResumeGame() = 0;
    virtual bool IsPauseGame() = 0;
    virtual void ReturnTitle() = 0;
    virtual void RetryGame() = 0;
    virtual void ReturnFromClear() = 0;
    virtual int GetMode() = 0;
    virtual int GetDataKind() = 0;
    virtual int GetRankingKind() = 0;
};
