/*
 * Reaches static methods of a Java host class from C++. A bridge call builds a HostMethod, which
 * copies the registered VM, class loader and class name under a mutex, attaches the thread if
 * needed, looks up class and method, and releases its Java references when it goes out of scope.
 * Builds without BOXVAULT_HAVE_JNI get stubs of the same names instead, so the one-line wrappers
 * at the end compile against either set. The UUID fallback has its own mutex and serves both
 * builds.
 */
#include "platform/NativeControllerJni.h"

#include <mutex>
#include <optional>

#include "engine/base/Log.h"

#ifndef BOXVAULT_JNI_HOST_CLASS
#define BOXVAULT_JNI_HOST_CLASS "com/boxvault/game/AppActivity"
#endif

namespace {
std::mutex& fallbackMutex() {
    static std::mutex m;
    return m;
}
std::function<std::string()>& fallbackSlot() {
    static std::function<std::string()> f;
    return f;
}
// Copies the function under the lock but runs it after the unlock: std::mutex is not recursive, so
// a fallback that itself calls SetUUIDFallback or GetUUIDFallback would otherwise deadlock. An
// empty slot gives "".
std::string uuidFallback() {
    std::function<std::string()> f;
    {
        std::lock_guard<std::mutex> lock(fallbackMutex());
        f = fallbackSlot();
    }
    return f ? f() : std::string();
}
} // namespace

void NativeControllerJni::SetUUIDFallback(std::function<std::string()> fallback) {
    std::lock_guard<std::mutex> lock(fallbackMutex());
    fallbackSlot() = std::move(fallback);
}

std::function<std::string()> NativeControllerJni::GetUUIDFallback() {
    std::lock_guard<std::mutex> lock(fallbackMutex());
    return fallbackSlot();
}

#if BOXVAULT_HAVE_JNI
#include <jni.h>

#include <algorithm>
#include <initializer_list>
#include <vector>

#include "platform/Utf16.h"

namespace {

struct BridgeConfig {
    JavaVM* vm = nullptr;
    // A local reference would be valid only on its own thread and until its native frame returns.
    // RegisterJavaVM creates this one and deletes it when the next registration replaces it.
    jobject classLoader = nullptr; // global reference
    std::string hostClass = BOXVAULT_JNI_HOST_CLASS;
};

std::mutex& configMutex() {
    static std::mutex m;
    return m;
}
BridgeConfig& config() {
    static BridgeConfig c;
    return c;
}

// Clears a pending Java exception so that it cannot fail the next JNI call; true if there was one.
// Failed lookups are expected (an older host) and polled every frame, so only exceptions thrown by
// a host method are logged (where is then the method's name).
bool clearException(JNIEnv* env, const char* where = nullptr) {
    if (!env->ExceptionCheck()) {
        return false;
    }
    env->ExceptionClear();
    if (where) {
        BV_LOG_WARN("platform", "NativeControllerJni : %s : Java exception cleared", where);
    }
    return true;
}

// The calling thread's environment, attached for the duration of the call if it was not attached.
class ScopedEnv {
  public:
    explicit ScopedEnv(JavaVM* vm) : m_vm(vm) {
        if (!vm) {
            return;
        }
        void* env = nullptr;
        // GetEnv tells an attached thread from a detached one. With a null VM, a failed attach or
        // any other return code, m_env stays null, and callers must check get() before using it.
        jint rc = vm->GetEnv(&env, JNI_VERSION_1_6);
        if (rc == JNI_EDETACHED) {
            JNIEnv* attached = nullptr;
            if (vm->AttachCurrentThread(reinterpret_cast<void**>(&attached), nullptr) == JNI_OK) {
                m_env = attached;
                m_attached = true;
            }
        } else if (rc == JNI_OK) {
            m_env = static_cast<JNIEnv*>(env);
        }
    }
    // Detaches only what this object attached. A Java thread, or a thread with an outer ScopedEnv,
    // must stay attached, because its owner goes on using the same JNIEnv.
    ~ScopedEnv() {
        if (m_attached) {
            m_vm->DetachCurrentThread();
        }
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;
    JNIEnv* get() const { return m_env; }

  private:
    JavaVM* m_vm;
    JNIEnv* m_env = nullptr;
    bool m_attached = false;
};

// A Java string made from UTF-8 through UTF-16 (NewStringUTF would misread characters beyond the BMP).
jstring newJavaString(JNIEnv* env, const char* utf8) {
    // A null text becomes an empty Java string. The length handed to Java counts UTF-16 units, not
    // characters: U+1F600 is four bytes in UTF-8 and arrives as two jchars.
    std::u16string u16 = Utf16::FromUtf8(utf8 ? utf8 : "");
    static_assert(sizeof(jchar) == sizeof(char16_t));
    jstring s = env->NewString(reinterpret_cast<const jchar*>(u16.data()), static_cast<jsize>(u16.size()));
    if (!s) {
        clearException(env);
    }
    return s;
}

std::string fromJavaString(JNIEnv* env, jstring s) {
    if (!s) {
        return "";
    }
    // The length must be asked for separately, since the characters from GetStringChars need not
    // end in a zero. The view points into that buffer, so the conversion has to finish before
    // ReleaseStringChars.
    const jsize len = env->GetStringLength(s);
    const jchar* chars = env->GetStringChars(s, nullptr);
    if (!chars) {
        clearException(env);
        return "";
    }
    std::string out = Utf16::ToUtf8(std::u16string_view(reinterpret_cast<const char16_t*>(chars), len));
    env->ReleaseStringChars(s, chars);
    return out;
}

// Asks the loader object for the class by calling its loadClass from native code. Returns a local
// reference the caller must delete, or null with any exception cleared.
jclass loadWithClassLoader(JNIEnv* env, jobject loader, const std::string& slashed) {
    jclass loaderClass = env->FindClass("java/lang/ClassLoader");
    if (!loaderClass) {
        clearException(env);
        return nullptr;
    }
    jmethodID loadClass = env->GetMethodID(loaderClass, "loadClass", "(Ljava/lang/String;)Ljava/lang/Class;");
    env->DeleteLocalRef(loaderClass);
    if (!loadClass) {
        clearException(env);
        return nullptr;
    }
    // loadClass wants dots where FindClass wants slashes: "com/boxvault/game/AppActivity" becomes
    // "com.boxvault.game.AppActivity".
    std::string dotted = slashed;
    std::replace(dotted.begin(), dotted.end(), '/', '.');
    jstring name = newJavaString(env, dotted.c_str());
    if (!name) {
        return nullptr;
    }
    jobject cls = env->CallObjectMethod(loader, loadClass, name);
    env->DeleteLocalRef(name);
    if (clearException(env)) {
        return nullptr;
    }
    return static_cast<jclass>(cls);
}

// Finds the host class: first through the thread's own loader, then through the registered one.
jclass findHostClass(JNIEnv* env, const std::string& name, jobject loader) {
    jclass cls = env->FindClass(name.c_str());
    if (cls) {
        return cls;
    }
    // A failed FindClass leaves an exception pending, which has to go before the loader route
    // makes further JNI calls. That route matters on threads attached from native code, where
    // FindClass uses the system loader and misses application classes.
    clearException(env);
    return loader ? loadWithClassLoader(env, loader, name) : nullptr;
}

// One call of one static method of the host class: the environment, the class and the method,
// with the local references released at the end.
class HostMethod {
  public:
    // Every failure on the way leaves m_method null, so found() is the one check a caller needs.
    HostMethod(const char* method, const char* signature) : m_name(method) {
        std::string hostClass;
        jobject loader = nullptr;
        JavaVM* vm = nullptr;
        {
            // The three settings are copied together so that they belong to the same registration.
            // The lock is dropped before any Java runs, as Java code calling back into the bridge
            // would block on it.
            std::lock_guard<std::mutex> lock(configMutex());
            vm = config().vm;
            hostClass = config().hostClass;
            loader = config().classLoader;
        }
        m_scope.emplace(vm);
        m_env = m_scope->get();
        if (!m_env) {
            return;
        }
        m_class = findHostClass(m_env, hostClass, loader);
        if (!m_class) {
            return;
        }
        m_method = m_env->GetStaticMethodID(m_class, method, signature);
        if (!m_method) {
            clearException(m_env); // no such method under this signature
        }
    }
    // The destructor body runs before the members are destroyed, so m_env is still attached while
    // the references are deleted, and m_scope detaches afterwards. On a thread that stays
    // attached, undeleted references would pile up until its Java frame returns.
    ~HostMethod() {
        for (jobject ref : m_locals) {
            if (ref) {
                m_env->DeleteLocalRef(ref);
            }
        }
        if (m_class) {
            m_env->DeleteLocalRef(m_class);
        }
    }
    HostMethod(const HostMethod&) = delete;
    HostMethod& operator=(const HostMethod&) = delete;

    // Must be true before any of the methods below is called; they use m_env, m_class and m_method
    // unchecked.
    bool found() const { return m_method != nullptr; }

    // Converts the texts; false (call skipped) if Java could not make one.
    bool strings(std::initializer_list<const char*> texts) {
        for (const char* t : texts) {
            jstring s = newJavaString(m_env, t);
            if (!s) {
                return false;
            }
            // Stored at once, so that if a later text fails, the strings already made are still
            // released by the destructor.
            m_locals.push_back(s);
        }
        return true;
    }
    jstring arg(size_t i) const { return static_cast<jstring>(m_locals[i]); }

    // The arguments pass through C varargs, so nothing checks them against the signature given to
    // the constructor; count and types must agree with it.
    template <class... Args> void callVoid(Args... args) {
        m_env->CallStaticVoidMethod(m_class, m_method, args...);
        clearException(m_env, m_name);
    }
    bool callBool() {
        jboolean r = m_env->CallStaticBooleanMethod(m_class, m_method);
        // After an exception the returned value means nothing, so it is dropped and false is
        // reported.
        if (clearException(m_env, m_name)) {
            return false;
        }
        return r == JNI_TRUE;
    }
    std::string callString() {
        jobject r = m_env->CallStaticObjectMethod(m_class, m_method);
        if (clearException(m_env, m_name)) {
            return "";
        }
        std::string out = fromJavaString(m_env, static_cast<jstring>(r));
        // This reference is not in m_locals, so the destructor would not release it.
        if (r) {
            m_env->DeleteLocalRef(r);
        }
        return out;
    }

  private:
    // Kept as a bare pointer for the log, so the name must outlive the object; the callers pass
    // string literals.
    const char* m_name;
    std::optional<ScopedEnv> m_scope;
    JNIEnv* m_env = nullptr;
    jclass m_class = nullptr;
    jmethodID m_method = nullptr;
    std::vector<jobject> m_locals;
};

// Handles one or two texts, and the signature must list as many String parameters. tweet("a", "b")
// gives size 2 and passes arg(0) and arg(1); a list of any other size than 1 would take that same
// branch.
void callTexts(const char* method, const char* signature, std::initializer_list<const char*> texts) {
    HostMethod m(method, signature);
    if (!m.found() || !m.strings(texts)) {
        return;
    }
    if (texts.size() == 1) {
        m.callVoid(m.arg(0));
    } else {
        m.callVoid(m.arg(0), m.arg(1));
    }
}

void callVoid(const char* method) {
    HostMethod m(method, "()V");
    if (m.found()) {
        m.callVoid();
    }
}

// False also stands for no VM, a missing class or method, or an exception, so a caller cannot tell
// these from a real false.
bool callBool(const char* method) {
    HostMethod m(method, "()Z");
    return m.found() && m.callBool();
}

// A global reference must be deleted through the VM that made it, hence the old VM comes along
// with the old loader.
void releaseLoader(JavaVM* vm, jobject loader) {
    if (!vm || !loader) {
        return;
    }
    ScopedEnv scope(vm);
    if (scope.get()) {
        scope.get()->DeleteGlobalRef(loader);
    }
}

} // namespace

// The new loader is obtained before the lock is taken, because GetHostClassName locks the same
// mutex and getClassLoader runs Java code. The lookup uses the host class name set at this moment.
void NativeControllerJni::RegisterJavaVM(JavaVM_* vm, _jobject* classLoader) {
    jobject loader = nullptr;
    if (vm) {
        ScopedEnv scope(vm);
        JNIEnv* env = scope.get();
        if (env && classLoader) {
            loader = env->NewGlobalRef(classLoader);
        } else if (env) {
            // Keep the loader that can see the host class now (JNI_OnLoad runs with the app's loader).
            jclass cls = env->FindClass(GetHostClassName().c_str());
            // Not an error: the VM is still registered, with a null loader, and later calls rely
            // on FindClass alone.
            if (!cls) {
                clearException(env);
            } else {
                jclass classClass = env->GetObjectClass(cls);
                jmethodID getLoader =
                    env->GetMethodID(classClass, "getClassLoader", "()Ljava/lang/ClassLoader;");
                if (getLoader) {
                    jobject l = env->CallObjectMethod(cls, getLoader);
                    if (!clearException(env) && l) {
                        loader = env->NewGlobalRef(l);
                    }
                    if (l) {
                        env->DeleteLocalRef(l);
                    }
                } else {
                    clearException(env);
                }
                env->DeleteLocalRef(classClass);
                env->DeleteLocalRef(cls);
            }
        }
    }
    JavaVM* oldVm = nullptr;
    jobject oldLoader = nullptr;
    {
        // VM and loader change under one lock, so HostMethod cannot copy the new VM with the old
        // loader.
        std::lock_guard<std::mutex> lock(configMutex());
        oldVm = config().vm;
        oldLoader = config().classLoader;
        config().vm = vm;
        config().classLoader = loader;
    }
    releaseLoader(oldVm, oldLoader);
}

// Swaps in a null VM and releases the old loader; the host class name is kept.
void NativeControllerJni::UnregisterJavaVM() {
    RegisterJavaVM(nullptr);
}

bool NativeControllerJni::IsJavaVMRegistered() {
    std::lock_guard<std::mutex> lock(configMutex());
    return config().vm != nullptr;
}

// Takes effect at the next call, since HostMethod copies the name each time, but the loader found
// at registration is not looked up again.
void NativeControllerJni::SetHostClassName(const std::string& name) {
    std::lock_guard<std::mutex> lock(configMutex());
    config().hostClass = name;
}

std::string NativeControllerJni::GetHostClassName() {
    std::lock_guard<std::mutex> lock(configMutex());
    return config().hostClass;
}

void NativeControllerJni::openURL(const char* url) {
    callTexts("openURL", "(Ljava/lang/String;)V", {url});
}
void NativeControllerJni::lineDo(const char* text) {
    callTexts("lineDo", "(Ljava/lang/String;)V", {text});
}
void NativeControllerJni::lineDoImage(const char* text) {
    callTexts("lineDoImage", "(Ljava/lang/String;)V", {text});
}
void NativeControllerJni::tweet(const char* text) {
    callTexts("tweet", "(Ljava/lang/String;)V", {text});
}
void NativeControllerJni::tweet(const char* text, const char* text2) {
    callTexts("tweet", "(Ljava/lang/String;Ljava/lang/String;)V", {text, text2});
}

std::string NativeControllerJni::zembrioUUID() {
    // The fallback depends only on the VM being absent. With a VM registered, a missing method or
    // an exception yields "" instead.
    if (!IsJavaVMRegistered()) {
        return uuidFallback();
    }
    HostMethod m("zembrioUUID", "()Ljava/lang/String;");
    return m.found() ? m.callString() : std::string();
}

#if defined(__ANDROID__)
// The phone loads the game as a shared library; the VM hands itself over here.
extern "C" JNIEXPORT jint JNI_OnLoad(JavaVM* vm, void*) {
    // No loader is passed, so registration takes it from the host class.
    NativeControllerJni::RegisterJavaVM(vm);
    return JNI_VERSION_1_6;
}
#endif

#else // no jni.h: there is never a VM, so every call is skipped

namespace {
std::mutex& configMutex() {
    static std::mutex m;
    return m;
}
// Kept only so that SetHostClassName and GetHostClassName agree; no call in this build uses it.
std::string& hostClass() {
    static std::string s = BOXVAULT_JNI_HOST_CLASS;
    return s;
}
void callVoid(const char*) {}
bool callBool(const char*) {
    return false;
}
} // namespace

void NativeControllerJni::RegisterJavaVM(JavaVM_* vm, _jobject*) {
    if (vm) {
        BV_LOG_INFO("platform", "NativeControllerJni : built without JNI, the Java VM is ignored");
    }
}
void NativeControllerJni::UnregisterJavaVM() {}
bool NativeControllerJni::IsJavaVMRegistered() {
    return false;
}
void NativeControllerJni::SetHostClassName(const std::string& name) {
    std::lock_guard<std::mutex> lock(configMutex());
    hostClass() = name;
}
std::string NativeControllerJni::GetHostClassName() {
    std::lock_guard<std::mutex> lock(configMutex());
    return hostClass();
}
void NativeControllerJni::openURL(const char*) {}
void NativeControllerJni::lineDo(const char*) {}
void NativeControllerJni::lineDoImage(const char*) {}
void NativeControllerJni::tweet(const char*) {}
void NativeControllerJni::tweet(const char*, const char*) {}
std::string NativeControllerJni::zembrioUUID() {
    return uuidFallback();
}

#endif

// The build-time name, whatever SetHostClassName has stored since.
const char* NativeControllerJni::DefaultHostClassName() {
    return BOXVAULT_JNI_HOST_CLASS;
}

// The name is matched at run time: if the Java method is renamed, this still compiles and the call
// is silently skipped. The same holds for the wrappers below.
void NativeControllerJni::interstitialLoad() {
    callVoid("interstitialLoad");
}
bool NativeControllerJni::interstitialIsLoaded() {
    return callBool("interstitialIsLoaded");
}
bool NativeControllerJni::interstitialIsLoading() {
    return callBool("interstitialIsLoading");
}
void NativeControllerJni::interstitialDisplay() {
    callVoid("interstitialDisplay");
}
bool NativeControllerJni::interstitialIsClose() {
    return callBool("interstitialIsClose");
}
// Nothing is remembered on this side between these calls, so the order of loading, polling and
// displaying is up to the caller and the host.
void NativeControllerJni::movieRewardLoad() {
    callVoid("movieRewardLoad");
}
bool NativeControllerJni::movieRewardIsLoaded() {
    return callBool("movieRewardIsLoaded");
}
bool NativeControllerJni::movieRewardIsLoading() {
    return callBool("movieRewardIsLoading");
}
void NativeControllerJni::movieRewardDisplay() {
    callVoid("movieRewardDisplay");
}
bool NativeControllerJni::movieRewardIsClose() {
    return callBool("movieRewardIsClose");
}
bool NativeControllerJni::movieRewardIsReward() {
    return callBool("movieRewardIsReward");
}
void NativeControllerJni::exitAdDisplay() {
    callVoid("exitAdDisplay");
}
