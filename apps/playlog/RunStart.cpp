/*
 * Sets both volumes from the stored data before the scene is built; the level goes in by address,
 * valid only during that call.
 */
#include "RunStart.h"

#include "engine/audio/Audio.h"
#include "save/DataSystemManager.h"
#include "scene/Game/GameScene.h"

engine::Scene* playSceneAt(int level) {
    const DataSystem* system = DataSystemManager::getInstance()->getData();
    engine::AudioEngine::instance().setEffectsVolume(system->m_effectVolume);
    engine::AudioEngine::instance().setBackgroundMusicVolume(system->m_bgmVolume);
    return GameScene::scene(GameScene::GAME_SCENE_MODE_NORMAL, &level);
}
