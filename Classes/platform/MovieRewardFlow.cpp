/*
 * Takes one rewarded video from display to outcome by polling MovieRewardDispatcher. Start raises
 * the waiting flag; the first Update that finds the video closed lowers it and reports the
 * outcome.
 */
#include "platform/MovieRewardFlow.h"

#include "engine/platform/Device.h"
#include "platform/MovieRewardDispatcher.h"

MovieRewardFlow::Result MovieRewardFlow::Start() {
    MovieRewardDispatcher* d = MovieRewardDispatcher::getInstance();
    if (!d->IsLoaded()) {
        m_waiting = false;
        engine::messageBox(kNotLoadedText, kErrorTitle);
        return RESULT_NOT_LOADED;
    }
    m_waiting = true;
    d->Display();
    return RESULT_WAITING;
}

MovieRewardFlow::Result MovieRewardFlow::Update() {
    if (!m_waiting) {
        return RESULT_IDLE;
    }
    MovieRewardDispatcher* d = MovieRewardDispatcher::getInstance();
    if (!d->IsClose()) {
        return RESULT_WAITING;
    }
    // Lowered on both outcomes, so the next Update gives RESULT_IDLE and one video grants at most
    // one continue.
    m_waiting = false;
    if (d->IsReward()) {
        return RESULT_REWARDED;
    }
    engine::messageBox(kNotRewardedText, kErrorTitle);
    return RESULT_NOT_REWARDED;
}
