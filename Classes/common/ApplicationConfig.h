#pragma once
#include "common/Singleton.h"

// The DPI scales that scenes multiply their layout by. 0 until launch, 1.0 afterwards.
class ApplicationConfig : public Singleton<ApplicationConfig> {
  public:
    ApplicationConfig() { Init(); }
    virtual ~ApplicationConfig() = default;

    void Init();
    void SetDpiScale(float scale, float scaleX, float scaleY);
    float GetDpiScale() const { return m_scale; }
    float GetDpiScaleX() const { return m_scale_x; }
    float GetDpiScaleY() const { return m_scale_y; }

  private:
    float m_scale = 0.0f;
    float m_scale_x = 0.0f;
    float m_scale_y = 0.0f;
};
