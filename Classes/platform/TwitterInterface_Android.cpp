/*
 * Hands each tweet straight to the static bridge calls and keeps no state; the result is a fixed
 * -1.
 */
#include "platform/TwitterInterface_Android.h"

#include "platform/NativeControllerJni.h"

void TwitterInterface_Android::Tweet(const char* text) {
    NativeControllerJni::tweet(text);
}
void TwitterInterface_Android::Tweet(const char* text, const char* text2) {
    NativeControllerJni::tweet(text, text2);
}
// The host reports no sharing result.
int TwitterInterface_Android::GetResult() {
    return -1;
}
