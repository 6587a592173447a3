#pragma once
#include <vector>

#include "engine/input/Input.h"
#include "engine/scene/Layer.h"

// The volume panel over the title: one volume step 0 .. 10 for effects and music, heard at once and
// stored when the panel is closed.
class SoundLayer : public engine::Layer {
  public:
    enum Tag : int {
        TAG_BG_GRAY = 0,
        TAG_BG_SOUND = 1,
        TAG_VOLUME_LABEL = 4,
        TAG_BTN_UP = 9,
        TAG_BTN_DOWN = 10,
        TAG_BTN_BACK = 11,
    };

    static SoundLayer* create();
    ~SoundLayer() override;
    bool init() override;
    void updateGame(float dt);
    void onTouchesBegan(const std::vector<engine::Touch*>& touches, engine::Event* event);
    const char* typeName() const override { return "SoundLayer"; }

    float m_touchWait = 0;
    int m_volume = 10;
    float m_dpiScale = 0;
    float m_dpiScaleX = 0;
    float m_dpiScaleY = 0;

  private:
    bool hits(int tag, engine::Vec2 location) const;
    void setVolume(int volume);
};
