/*
 * Hands the url to the bridge, which skips the call without a Java VM.
 */
#include "platform/CommonInterface_Android.h"

#include "platform/NativeControllerJni.h"

void CommonInterface_Android::UrlOpen(const char* url) {
    NativeControllerJni::openURL(url);
}
