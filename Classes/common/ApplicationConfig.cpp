/*
 * Holds three layout scales, zeroed on construction and later replaced together by SetDpiScale
 * without range checks.
 */
#include "common/ApplicationConfig.h"

void ApplicationConfig::Init() {
    m_scale = 0.0f;
    m_scale_x = 0.0f;
    m_scale_y = 0.0f;
}

void ApplicationConfig::SetDpiScale(float scale, float scaleX, float scaleY) {
    m_scale = scale;
    m_scale_x = scaleX;
    m_scale_y = scaleY;
}
