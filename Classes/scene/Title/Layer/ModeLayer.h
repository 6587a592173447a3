#pragma once
#include <vector>

#include "engine/input/Input.h"
#include "engine/scene/Layer.h"

// The level select over the title: groups of five levels, six groups a page, a group offered once the
// level before it has been cleared. Picking one starts the play there, or the first-run tutorial
// before the very first game.
class ModeLayer : public engine::Layer {
  public:
    enum Tag : int {
        TAG_BG_GRAY = 0,
        TAG_BG_LEVEL = 1,
        TAG_BTN_FIRST = 2,   // 2 .. 7: the group buttons of the page's six slots
        TAG_LABEL_FIRST = 9, // 9 .. 14: their numbers
        TAG_BTN_BACK = 16,
        TAG_BTN_NEXT = 17,
        TAG_BTN_PREV = 18,
    };
    static constexpr int kSlots = 6;
    static constexpr int kGroups = 20;

    static ModeLayer* create();
    bool init() override;
    void updateBtn();
    void updateGame(float dt);
    void onTouchesBegan(const std::vector<engine::Touch*>& touches, engine::Event* event);
    const char* typeName() const override { return "ModeLayer"; }

    // Where slot j (0 .. 5) lies: two columns of three, filled column by column from the top.
    static engine::Vec2 SlotPosition(int slot);

    float m_touchWait = 0;
    float m_dpiScale = 0;
    float m_dpiScaleX = 0;
    float m_dpiScaleY = 0;
    int m_pageTop = 0;
    int m_pageNr = 1;
    int m_page = 0;

  private:
    bool hits(int tag, engine::Vec2 location) const;
};
