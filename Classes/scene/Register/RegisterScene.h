#pragma once
#include <string>
#include <vector>

#include "engine/input/Input.h"
#include "engine/scene/Layer.h"
#include "engine/ui/EditBox.h"

namespace engine {
class Scene;
}

// The screen on which a new player chooses their ranking name: a one-line edit box, the entry button
// (registers the name, re-keys and submits a stored best) and the privacy-policy button. It goes on to the
// title whether or not the registration worked; the title retries a failed one with the kept name.
class RegisterScene : public engine::Layer, public engine::EditBoxDelegate {
  public:
    enum Tag : int {
        TAG_BG_GRAY = 0,
        TAG_BG_ENTRY = 1,
        TAG_BTN_ENTRY = 3,
        TAG_BTN_PRIVACY = 4,
        TAG_EDIT_BOX = 5,
    };
    // m_state
    enum State : int {
        STATE_CREATED = 0,
        STATE_WAIT_NAME = 1,
        STATE_NAME_ACCEPTED = 2,
        STATE_REGISTER = 3,
        STATE_FINISHED = 4,
    };
    static constexpr int kMaxNameChars = 8;
    static constexpr float kTouchWaitSeconds = 0.5f;

    static engine::Scene* scene();
    static RegisterScene* create();
    ~RegisterScene() override;
    bool init() override;
    void updateGame(float dt);
    void onTouchesBegan(const std::vector<engine::Touch*>& touches, engine::Event* event);
    void onKeyPressed(engine::KeyCode keyCode, engine::Event* event);
    void replaceScene();

    // The name is read only when the entry button is pressed.
    void editBoxEditingDidBegin(engine::EditBox* box) override;
    void editBoxEditingDidEnd(engine::EditBox* box) override;
    void editBoxTextChanged(engine::EditBox* box, const std::string& text) override;
    void editBoxReturn(engine::EditBox* box) override;

    const char* typeName() const override { return "RegisterScene"; }

    // The privacy-policy page (a build setting).
    static const char* PrivacyPolicyUrl();

    float m_dpiScale = 1;
    float m_touchWait = 0;
    int m_state = STATE_CREATED;
    std::string m_name;
    bool m_isReplace = false;

  private:
    void registerPlayer();
};
