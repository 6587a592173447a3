/*
 * Calls the host's exitAdDisplay, which is skipped without a Java VM.
 */
#include "platform/ExitAdInterface_Android.h"

#include "platform/NativeControllerJni.h"

void ExitAdInterface_Android::Display() {
    NativeControllerJni::exitAdDisplay();
}
