/*
 * Relays each request to the bridge and keeps no state, so an answer is the host's at that moment.
 */
#include "platform/InterstitialInterface_Android.h"

#include "platform/NativeControllerJni.h"

void InterstitialInterface_Android::Load() {
    NativeControllerJni::interstitialLoad();
}
bool InterstitialInterface_Android::IsLoading() {
    return NativeControllerJni::interstitialIsLoading();
}
bool InterstitialInterface_Android::IsLoaded() {
    return NativeControllerJni::interstitialIsLoaded();
}
void InterstitialInterface_Android::Display() {
    NativeControllerJni::interstitialDisplay();
}
// Reads false if the host cannot be called, whereas InterstitialDispatcher without an
// implementation answers true.
bool InterstitialInterface_Android::IsClose() {
    return NativeControllerJni::interstitialIsClose();
}
