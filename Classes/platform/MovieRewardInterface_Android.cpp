/*
 * Relays each video request to the bridge and keeps no state; loading, closing and reward are
 * tracked by the host.
 */
#include "platform/MovieRewardInterface_Android.h"

#include "platform/NativeControllerJni.h"

void MovieRewardInterface_Android::Load() {
    NativeControllerJni::movieRewardLoad();
}
bool MovieRewardInterface_Android::IsLoading() {
    return NativeControllerJni::movieRewardIsLoading();
}
bool MovieRewardInterface_Android::IsLoaded() {
    return NativeControllerJni::movieRewardIsLoaded();
}
void MovieRewardInterface_Android::Display() {
    NativeControllerJni::movieRewardDisplay();
}
bool MovieRewardInterface_Android::IsClose() {
    return NativeControllerJni::movieRewardIsClose();
}
// Reads false if the method is missing or throws, so a failed call grants no reward.
bool MovieRewardInterface_Android::IsReward() {
    return NativeControllerJni::movieRewardIsReward();
}
