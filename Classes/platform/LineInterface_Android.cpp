/*
 * Passes the text on to the bridge's lineDo or lineDoImage and keeps no state.
 */
#include "platform/LineInterface_Android.h"

#include "platform/NativeControllerJni.h"

void LineInterface_Android::Do(const char* text) {
    NativeControllerJni::lineDo(text);
}
void LineInterface_Android::DoImage(const char* text) {
    NativeControllerJni::lineDoImage(text);
}
