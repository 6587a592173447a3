#pragma once
#include <functional>
#include <memory>

#include "engine/input/Input.h"
#include "engine/scene/Layer.h"
#include "engine/ui/Focus.h"

// A full-screen layer of our own kept above whatever scene runs while it is open: it is re-attached
// after scene changes, so it works during transitions and without a scene of its own. A modal
// overlay takes every touch and key and covers the game: the game is in the background while it is
// open (Director::openModal), and the overlay alone runs, ticked by the director. A plain one ticks
// once per frame through the main-thread queue, beside the game. Its buttons, given in focus, are
// reachable by the keyboard and controllers as the scenes' are.
class Overlay : public engine::Layer {
  public:
    static constexpr int kOverlayZ = 100000; // also its tag
    static Overlay* create(bool modal);

    void Open();
    void Close();
    // Closes a retained overlay and drops the reference (deferred to the frame's end when called
    // from one of its own handlers); sets the pointer to null.
    static void Dismiss(Overlay*& overlay, bool deferred);
    bool IsOpen() const { return m_open; }
    bool IsModal() const { return m_modal; }

    std::function<void(float dt)> onTick;
    std::function<void(engine::Vec2 location)> onTouch; // touch began, in design points
    std::function<void(engine::KeyCode key)> onKey;
    // The buttons (children by tag) the keyboard and controllers reach; set before Open.
    engine::FocusGroup focus;

    void onEnter() override;
    const char* typeName() const override { return "Overlay"; }

  protected:
    Overlay() = default;
    ~Overlay() override;

  private:
    struct Ticker {
        Overlay* overlay = nullptr; // cleared when the overlay goes
    };
    void attachToRunningScene();
    void tick(float dt);
    static void scheduleTick(const std::shared_ptr<Ticker>& ticker);

    bool m_modal = false;
    bool m_open = false;
    std::shared_ptr<Ticker> m_ticker;
};
