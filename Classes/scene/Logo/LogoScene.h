#pragma once
#include <vector>

#include "engine/input/Input.h"
#include "engine/scene/Layer.h"

namespace engine {
class Scene;
}
class DataSystem;

// The start-up picture: applies the stored volumes, starts loading the promotion page, logs in to the
// ranking server (and then sends the stored best and loads the list around the player) and opens the
// next scene: registration, information or the title.
class LogoScene : public engine::LayerColor {
  public:
    enum State : int {
        LOGO_INIT = 0,
        // 1 is passed through within the first frame.
        LOGO_WAIT_START = 2,
        LOGO_WAIT = 3,
        LOGO_LEAVE = 4,
        LOGO_DONE = 5,
    };

    static engine::Scene* scene();
    static LogoScene* create();

    LogoScene();
    ~LogoScene() override;
    bool init() override;
    void updateGame(float dt);
    void replaceScene();
    void onTouchesBegan(const std::vector<engine::Touch*>& touches, engine::Event* event);
    void onKeyPressed(engine::KeyCode keyCode, engine::Event* event);
    const char* typeName() const override { return "LogoScene"; }

    float m_dpiScale = 0;
    float m_dpiScaleX = 0;
    bool m_isReplace = false;
    float m_time = 0;
    int m_state = LOGO_INIT;
    DataSystem* m_systemData = nullptr;
    float m_waitTime = 1.5f;
};
