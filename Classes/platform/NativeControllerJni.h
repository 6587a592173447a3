#pragma once
#include <functional>
#include <string>

// Types of the Java Native Interface, declared here so that callers need no jni.h.
struct JavaVM_;
class _jobject;

// Calls the static methods of the host activity class through the Java Native Interface.
// Every call looks up the class and method afresh; a failed lookup skips the call (false / "").
// Text crosses as UTF-8 on our side and UTF-16 on Java's.
class NativeControllerJni {
  public:
    // The Java VM the bridge calls into, registered once at start-up (the phone's JNI_OnLoad; tests
    // register the VM they create). classLoader, when given, is used to find the host class from threads
    // whose default loader cannot see the application's classes; without one the loader of the host
    // class is taken at registration if the class can be found then. Without a VM every call is skipped.
    static void RegisterJavaVM(JavaVM_* vm, _jobject* classLoader = nullptr);
    static void UnregisterJavaVM();
    static bool IsJavaVMRegistered();
    // The host class, slash-separated ("com/example/AppActivity"); defaults to the build setting.
    static void SetHostClassName(const std::string& name);
    static std::string GetHostClassName();
    static const char* DefaultHostClassName();
    // Where zembrioUUID gets the uuid while no VM is registered (the desktop makes its own);
    // without one it answers "".
    static void SetUUIDFallback(std::function<std::string()> fallback);
    static std::function<std::string()> GetUUIDFallback();

    static void openURL(const char* url);
    static void lineDo(const char* text);
    static void lineDoImage(const char* text);
    static void tweet(const char* text);
    static void tweet(const char* text, const char* text2);
    static std::string zembrioUUID();
    static void interstitialLoad();
    static bool interstitialIsLoaded();
    static bool interstitialIsLoading();
    static void interstitialDisplay();
    static bool interstitialIsClose();
    static void movieRewardLoad();
    static bool movieRewardIsLoaded();
    static bool movieRewardIsLoading();
    static void movieRewardDisplay();
    static bool movieRewardIsClose();
    static bool movieRewardIsReward();
    static void exitAdDisplay();
};
