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

# Advertising settings: the i-mobile account's ids (the maker's values go here) and whether the
# desktop shows its own house adverts in the interstitial's place.
set(BOXVAULT_IMOBILE_PUBLISHER_ID "12345" CACHE STRING "i-mobile publisher id (5 digits)")
set(BOXVAULT_IMOBILE_MEDIA_ID "123456" CACHE STRING "i-mobile media id (6 digits)")
set(BOXVAULT_IMOBILE_SPOT_ID "1234567" CACHE STRING "i-mobile full-screen spot id (7 digits)")
option(BOXVAULT_HOUSE_ADS "Desktop: show our own house panel where an interstitial would be" OFF)
foreach(_bv_id PUBLISHER_ID MEDIA_ID SPOT_ID)
  if(NOT BOXVAULT_IMOBILE_${_bv_id} MATCHES "^[0-9]+$")
    message(FATAL_ERROR "BOXVAULT_IMOBILE_${_bv_id} must be decimal digits")
  endif()
endforeach()
if(BOXVAULT_HOUSE_ADS)
  set(_bv_house_ads 1)
else()
  set(_bv_house_ads 0)
endif()
set_property(SOURCE ${CMAKE_CURRENT_LIST_DIR}/AdConfig.cpp APPEND PROPERTY COMPILE_DEFINITIONS
  BOXVAULT_IMOBILE_PUBLISHER_ID="${BOXVAULT_IMOBILE_PUBLISHER_ID}"
  BOXVAULT_IMOBILE_MEDIA_ID="${BOXVAULT_IMOBILE_MEDIA_ID}"
  BOXVAULT_IMOBILE_SPOT_ID="${BOXVAULT_IMOBILE_SPOT_ID}"
  BOXVAULT_HOUSE_ADS=${_bv_house_ads})
