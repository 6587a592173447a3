# The native bridge needs only jni.h: it calls through the JNIEnv function table, and the JavaVM is
# handed over at run time, so the game never links libjvm. Without a JDK the bridge builds as
# "no VM registered" (every host call skipped).
set(BOXVAULT_JNI_HOST_CLASS "com/boxvault/game/AppActivity" CACHE STRING
  "Host activity class (slash-separated) whose static methods the native bridge calls")
find_path(BOXVAULT_JNI_INCLUDE_DIR jni.h
  PATHS /usr/lib/jvm/default-java/include NO_DEFAULT_PATH
  DOC "Directory of jni.h (the Debian JDK's, or the NDK's for the phone build)")
if(BOXVAULT_JNI_INCLUDE_DIR)
  set(_bv_jni_dirs ${BOXVAULT_JNI_INCLUDE_DIR})
  if(EXISTS ${BOXVAULT_JNI_INCLUDE_DIR}/linux/jni_md.h)
    list(APPEND _bv_jni_dirs ${BOXVAULT_JNI_INCLUDE_DIR}/linux)
  endif()
  # Only the bridge's own source sees jni.h; callers see no JNI types.
  target_include_directories(boxvault_game SYSTEM PRIVATE ${_bv_jni_dirs})
  set_property(SOURCE ${CMAKE_CURRENT_LIST_DIR}/NativeControllerJni.cpp APPEND PROPERTY
    COMPILE_DEFINITIONS BOXVAULT_HAVE_JNI=1)
  message(STATUS "Native bridge: jni.h from ${BOXVAULT_JNI_INCLUDE_DIR}")
else()
  message(STATUS "Native bridge: no jni.h found, host calls are skipped")
endif()
set_property(SOURCE ${CMAKE_CURRENT_LIST_DIR}/NativeControllerJni.cpp APPEND PROPERTY
  COMPILE_DEFINITIONS BOXVAULT_JNI_HOST_CLASS="${BOXVAULT_JNI_HOST_CLASS}")
