/*
 * Creates the full-screen spot on the first registration, holds it with a retain and releases it
 * in the destructor.
 */
#include "platform/iMobileManager.h"

#include "platform/EngineLifetime.h"
#include "platform/iMobileScene.h"

// The spot is an engine node, released from the destructor at exit.
iMobileManager::iMobileManager() {
    EnsureEngineOutlivesCaller();
}

iMobileManager::~iMobileManager() {
    if (m_fullScreenAd) {
        m_fullScreenAd->release();
        m_fullScreenAd = nullptr;
    }
}

void iMobileManager::RegisterFullScreenAd(const char* publisherId, const char* mediaId, const char* spotId) {
    // Only a spot that was really created blocks later calls; after a null result the next call
    // tries again.
    if (m_fullScreenAd) {
        return;
    }
    m_fullScreenAd = iMobileScene::scene(publisherId, mediaId, spotId);
    if (m_fullScreenAd) {
        m_fullScreenAd->retain();
    }
}
