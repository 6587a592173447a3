// The native bridge against a real Java VM: a recording host activity compiled from Java at build
// time, loaded into a VM embedded in this process. One VM per process, created once for all tests.
#include <jni.h>

#include <gtest/gtest.h>

#include <cstdarg>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/CommonDispatcher.h"
#include "platform/CommonInterface_Android.h"
#include "platform/ExitAdDispatcher.h"
#include "platform/ExitAdInterface_Android.h"
#include "platform/InterstitialDispatcher.h"
#include "platform/InterstitialInterface_Android.h"
#include "platform/LineDispatcher.h"
#include "platform/LineInterface_Android.h"
#include "platform/MovieRewardDispatcher.h"
#include "platform/MovieRewardInterface_Android.h"
#include "platform/NativeControllerJni.h"
#include "platform/TwitterDispatcher.h"
#include "platform/TwitterInterface_Android.h"

namespace {

// Both are set once by JvmEnvironment::SetUp. A JNIEnv belongs to one thread, here the one that
// creates the VM and runs the tests, so Host, which works through g_env, must not be used from a
// thread a test starts. g_vm may be used from other threads, as CallFromUnattachedThread does.
JavaVM* g_vm = nullptr;
JNIEnv* g_env = nullptr;

// Everything the VM prints (with -Xcheck:jni: its warnings about JNI misuse) comes through here.
std::mutex g_vmOutputMutex;
// Guarded by g_vmOutputMutex, since the VM may print from threads of its own while a test reads.
std::string g_vmOutput;
// Stands in for the VM's vfprintf, so it has that function's signature and must return the
// character count, negative on failure. The text is both kept for TearDown's search and passed on
// to the real stream.
jint JNICALL captureVmOutput(FILE* stream, const char* format, va_list args) {
    // A va_list can be walked only once. vsnprintf uses up the copy, which leaves args intact for
    // the vfprintf below.
    va_list copy;
    va_copy(copy, args);
    char buf[2048];
    // A message of more than 2047 characters is cut in the kept text but still printed whole. n is
    // the full length either way, because vsnprintf returns what it would have written.
    int n = vsnprintf(buf, sizeof buf, format, copy);
    va_end(copy);
    {
        std::lock_guard<std::mutex> lock(g_vmOutputMutex);
        g_vmOutput += buf;
    }
    return vfprintf(stream, format, args) >= 0 ? n : -1;
}
std::string takeVmOutput() {
    std::lock_guard<std::mutex> lock(g_vmOutputMutex);
    // Taking and emptying happen under one lock, so a line printed meanwhile lands either in this
    // result or in the next one, never in neither.
    return std::exchange(g_vmOutput, {});
}

// Starts the VM before the first test and ends it after the last. The bridge is registered after
// the VM exists and unregistered before the VM goes, so it never holds a VM that has been
// destroyed.
class JvmEnvironment : public ::testing::Environment {
  public:
    void SetUp() override {
        // The options keep a bare pointer into this string, so it must live until JNI_CreateJavaVM
        // has returned.
        std::string classPath = std::string("-Djava.class.path=") + BOXVAULT_JVM_CLASSPATH;
        // The const_casts are there because JavaVMOption takes a plain char*. -Xrs makes the VM
        // use fewer operating system signals, which leaves them to the test process. The
        // "vfprintf" entry is a hook rather than a switch: its second field carries the function
        // the VM prints through.
        JavaVMOption options[] = {
            {const_cast<char*>(classPath.c_str()), nullptr},
            {const_cast<char*>("-Xcheck:jni"), nullptr}, // the VM checks every JNI call we make
            {const_cast<char*>("-Xrs"), nullptr},
            {const_cast<char*>("-Xmx64m"), nullptr},
            {const_cast<char*>("-XX:+UseSerialGC"), nullptr},
            {const_cast<char*>("vfprintf"), reinterpret_cast<void*>(&captureVmOutput)},
        };
        JavaVMInitArgs args{};
        args.version = JNI_VERSION_1_8;
        args.nOptions = sizeof options / sizeof options[0];
        args.options = options;
        // An option the VM does not know makes its creation fail, instead of being dropped
        // silently and leaving the tests without, say, their JNI checks.
        args.ignoreUnrecognized = JNI_FALSE;
        ASSERT_EQ(JNI_CreateJavaVM(&g_vm, reinterpret_cast<void**>(&g_env), &args), JNI_OK);
        NativeControllerJni::RegisterJavaVM(g_vm);
    }
    void TearDown() override {
        NativeControllerJni::UnregisterJavaVM();
        if (g_vm) {
            // DestroyJavaVM waits until no other non-daemon thread is attached, so a native thread
            // that stayed attached could hold up the end of the run here.
            g_vm->DestroyJavaVM();
        }
    }
};

// Code points in the host's record format: upper-case hex, separated by spaces.
std::string hex(std::u32string_view text) {
    // One number for each code point, not for each UTF-16 unit: U"a😀" gives "61 1F600", whereas a
    // surrogate pair passed on as two characters would read "D83D DE00" and fail the comparison.
    std::string out;
    // Large enough for any char32_t: a space, at most eight hex digits and the terminating NUL.
    char buf[16];
    for (char32_t c : text) {
        snprintf(buf, sizeof buf, "%s%X", out.empty() ? "" : " ", static_cast<unsigned>(c));
        out += buf;
    }
    return out;
}
// Builds the line expected from the host for one call, with the arguments separated by a bar:
// rec("tweet", {U"a", U"b"}) gives "tweet(61|62)". An empty argument adds nothing, so
// rec("lineDo", {U""}) and rec("lineDo") are both "lineDo()".
std::string rec(const std::string& method, std::initializer_list<std::u32string_view> args = {}) {
    std::string out = method + "(";
    bool first = true;
    for (auto a : args) {
        out += first ? "" : "|";
        out += hex(a);
        first = false;
    }
    return out + ")";
}

// Test controls of the recording host, called through plain JNI.
class Host {
  public:
    static std::string className() { return BOXVAULT_JVM_HOST_CLASS; }
    // Names another class in the recording host's package, in the slash-separated form that JNI's
    // FindClass expects.
    static std::string sibling(const char* name) {
        return std::string(BOXVAULT_JVM_HOST_PACKAGE) + "/" + name;
    }

    // Fetches the calls recorded since the last take, oldest first. It always asks the recording
    // host class itself, whatever name SetHostClassName has given the bridge, so calls to the
    // sibling hosts are read here too. The tests rely on a take leaving the record empty.
    static std::vector<std::string> takeCalls() {
        JNIEnv* env = g_env;
        jclass cls = env->FindClass(BOXVAULT_JVM_HOST_CLASS);
        jmethodID m = env->GetStaticMethodID(cls, "takeCalls", "()[Ljava/lang/String;");
        auto arr = static_cast<jobjectArray>(env->CallStaticObjectMethod(cls, m));
        std::vector<std::string> out;
        if (env->ExceptionCheck()) {
            // ExceptionDescribe prints the exception and also clears it, so the JNI calls that
            // follow are legal again.
            env->ExceptionDescribe();
            ADD_FAILURE() << "takeCalls threw";
            return out;
        }
        for (jsize i = 0; i < env->GetArrayLength(arr); ++i) {
            auto s = static_cast<jstring>(env->GetObjectArrayElement(arr, i));
            const char* chars = env->GetStringUTFChars(s, nullptr); // the record is plain ASCII
            out.emplace_back(chars);
            env->ReleaseStringUTFChars(s, chars);
            // Freed in each round, not at the end: RepeatedCallsReleaseLocalReferences reads 900
            // entries here, and keeping a reference to each would itself set off the -Xcheck:jni
            // warning that test looks for.
            env->DeleteLocalRef(s);
        }
        env->DeleteLocalRef(arr);
        env->DeleteLocalRef(cls);
        return out;
    }
    static void setAnswer(const char* method, bool value) {
        // The JNI signature has to match the Java method exactly: a String and a boolean (Z),
        // returning void (V). With any other, GetStaticMethodID finds nothing and callStatic
        // reports a failure.
        callStatic("setAnswer", "(Ljava/lang/String;Z)V", [&](JNIEnv* env, jclass cls, jmethodID m) {
            jstring s = env->NewStringUTF(method);
            env->CallStaticVoidMethod(cls, m, s, value ? JNI_TRUE : JNI_FALSE);
            env->DeleteLocalRef(s);
        });
    }
    // Sends the text as an int array of code points, so it does not pass through a string
    // conversion on the way in and can hold a lone surrogate such as 0xD800. nullopt sends a null
    // array, which makes the host answer null; an empty string sends an array of length zero, so
    // the two cases stay distinct.
    static void setUuid(std::optional<std::u32string> codePoints) {
        callStatic("setUuid", "([I)V", [&](JNIEnv* env, jclass cls, jmethodID m) {
            jintArray arr = nullptr;
            if (codePoints) {
                std::vector<jint> v(codePoints->begin(), codePoints->end());
                arr = env->NewIntArray(static_cast<jsize>(v.size()));
                env->SetIntArrayRegion(arr, 0, static_cast<jsize>(v.size()), v.data());
            }
            env->CallStaticVoidMethod(cls, m, arr);
            if (arr) {
                env->DeleteLocalRef(arr);
            }
        });
    }
    // Names the host method that shall throw from now on; nullptr ends the throwing.
    static void setThrowing(const char* method) {
        callStatic("setThrowing", "(Ljava/lang/String;)V", [&](JNIEnv* env, jclass cls, jmethodID m) {
            jstring s = method ? env->NewStringUTF(method) : nullptr;
            env->CallStaticVoidMethod(cls, m, s);
            if (s) {
                env->DeleteLocalRef(s);
            }
        });
    }
    static void reset() {
        callStatic("reset", "()V",
                   [](JNIEnv* env, jclass cls, jmethodID m) { env->CallStaticVoidMethod(cls, m); });
    }
    // A class loader over a directory that is not on the VM's class path (global reference).
    static jobject makeLoader(const char* dir) {
        jobject loader = nullptr;
        callStatic("makeLoader", "(Ljava/lang/String;)Ljava/lang/ClassLoader;",
                   [&](JNIEnv* env, jclass cls, jmethodID m) {
                       jstring s = env->NewStringUTF(dir);
                       jobject local = env->CallStaticObjectMethod(cls, m, s);
                       if (env->ExceptionCheck()) {
                           return;
                       }
                       // The local reference is good only for this native frame and thread. The
                       // global one outlives both, and the caller must release it with
                       // DeleteGlobalRef.
                       loader = env->NewGlobalRef(local);
                       env->DeleteLocalRef(local);
                       env->DeleteLocalRef(s);
                   });
        // Still null if the Java side threw; callStatic has then recorded the failure, and the
        // caller has to check before using the result.
        return loader;
    }

  private:
    // Looks up the class and the static method, runs fn with them, then turns a Java exception
    // into a test failure. fn may therefore return early with an exception pending, as makeLoader
    // does. The ASSERTs leave only this helper, so the calling test goes on after a failed lookup.
    static void callStatic(const char* name, const char* sig,
                           const std::function<void(JNIEnv*, jclass, jmethodID)>& fn) {
        JNIEnv* env = g_env;
        jclass cls = env->FindClass(BOXVAULT_JVM_HOST_CLASS);
        ASSERT_NE(cls, nullptr);
        jmethodID m = env->GetStaticMethodID(cls, name, sig);
        ASSERT_NE(m, nullptr) << name;
        fn(env, cls, m);
        if (env->ExceptionCheck()) {
            env->ExceptionDescribe();
            ADD_FAILURE() << name << " threw";
        }
        env->DeleteLocalRef(cls);
    }
};

// Gives each test a host with its settings reset and an empty output buffer, and afterwards checks
// what the VM printed. A test can thus fail in TearDown although all its own expectations held.
class NativeBridgeJvm : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_NE(g_vm, nullptr) << "the Java VM did not start";
        Host::reset();
        // Drops what was printed before this test, including by the reset just above and by the
        // previous TearDown, so that a warning is charged to the test that caused it.
        takeVmOutput();
    }
    void TearDown() override {
        // No call may leave an exception behind for the next JNI call.
        EXPECT_FALSE(g_env->ExceptionCheck());
        // Has to come before the calls below: most JNI functions must not be called while an
        // exception is pending.
        g_env->ExceptionClear();
        // -Xcheck:jni reports misuse (unchecked exceptions, leaked local references, bad arguments).
        std::string out = takeVmOutput();
        EXPECT_EQ(out.find("WARNING"), std::string::npos) << out;
        EXPECT_EQ(out.find("FATAL"), std::string::npos) << out;
        // The class name and the registered VM are settings of the bridge that outlast a test.
        // Some tests change the name, unregister the VM or register it with a loader, so both are
        // put back here even when a test ended early.
        NativeControllerJni::SetHostClassName(NativeControllerJni::DefaultHostClassName());
        NativeControllerJni::RegisterJavaVM(g_vm);
        Host::reset();
    }
};

TEST_F(NativeBridgeJvm, HostClassIsTheBuildSetting) {
    // Checks the bridge's compiled-in name against the one this test was built with. The other
    // tests depend on the two being equal, since Host reads the record of one and the bridge calls
    // the other.
    EXPECT_EQ(NativeControllerJni::GetHostClassName(), Host::className());
    EXPECT_TRUE(NativeControllerJni::IsJavaVMRegistered());
}

// Each text function reaches its host method once, with every character intact: Japanese, emoji
// outside the Basic Multilingual Plane, a joiner sequence, and the NUL-free ASCII of a URL.
TEST_F(NativeBridgeJvm, TextFunctionsReachTheHostWithTheirText) {
    // Each row makes one bridge call and gives the one record it must leave. The null row expects
    // the call to go out with no text, not to be skipped, and the record of an empty text looks
    // the same.
    struct Case {
        const char* what;
        std::function<void()> call;
        std::string expected;
    };
    const Case cases[] = {
        {"openURL", [] { NativeControllerJni::openURL("https://example.com/a?b=c&d=%20"); },
         rec("openURL", {U"https://example.com/a?b=c&d=%20"})},
        {"lineDo", [] { NativeControllerJni::lineDo("ベストスコアは12段！😀"); },
         rec("lineDo", {U"ベストスコアは12段！😀"})},
        {"lineDoImage", [] { NativeControllerJni::lineDoImage("画像 🖼️"); },
         rec("lineDoImage", {U"画像 🖼️"})},
        {"tweet", [] { NativeControllerJni::tweet("跳び箱 🏃‍♂️ #boxvault"); },
         rec("tweet", {U"跳び箱 🏃‍♂️ #boxvault"})},
        {"tweet(2)", [] { NativeControllerJni::tweet("𠮷野家", "second 🎉"); },
         rec("tweet", {U"𠮷野家", U"second 🎉"})},
        {"empty", [] { NativeControllerJni::lineDo(""); }, "lineDo()"},
        {"null", [] { NativeControllerJni::openURL(nullptr); }, "openURL()"},
        {"malformed",
         [] {
             // 0xFF can never occur in UTF-8 and gives one U+FFFD; 0xE3 0x81 is a three-byte
             // character cut short and gives one more, so the host must see 61 62 FFFD FFFD 63.
             // The literal is split because "\x81c" would be read as one longer hex escape.
             NativeControllerJni::lineDo("ab\xFF\xE3\x81"
                                         "c");
         },
         rec("lineDo", {U"ab\uFFFD\uFFFDc"})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.call();
        // Compares the whole list, so a second call or one to another method fails as well as a
        // wrong text.
        EXPECT_EQ(Host::takeCalls(), std::vector<std::string>{c.expected});
    }
}

TEST_F(NativeBridgeJvm, VoidAdFunctionsReachTheHost) {
    // The bridge's function names and the host's method names are the same, so a row that reaches
    // its neighbour's method shows up as a wrong record.
    const std::pair<void (*)(), const char*> cases[] = {
        {&NativeControllerJni::interstitialLoad, "interstitialLoad"},
        {&NativeControllerJni::interstitialDisplay, "interstitialDisplay"},
        {&NativeControllerJni::movieRewardLoad, "movieRewardLoad"},
        {&NativeControllerJni::movieRewardDisplay, "movieRewardDisplay"},
        {&NativeControllerJni::exitAdDisplay, "exitAdDisplay"},
    };
    for (const auto& [fn, name] : cases) {
        SCOPED_TRACE(name);
        fn();
        EXPECT_EQ(Host::takeCalls(), std::vector<std::string>{std::string(name) + "()"});
    }
}

TEST_F(NativeBridgeJvm, BooleanFunctionsReturnWhatTheHostAnswers) {
    const std::pair<bool (*)(), const char*> cases[] = {
        {&NativeControllerJni::interstitialIsLoaded, "interstitialIsLoaded"},
        {&NativeControllerJni::interstitialIsLoading, "interstitialIsLoading"},
        {&NativeControllerJni::interstitialIsClose, "interstitialIsClose"},
        {&NativeControllerJni::movieRewardIsLoaded, "movieRewardIsLoaded"},
        {&NativeControllerJni::movieRewardIsLoading, "movieRewardIsLoading"},
        {&NativeControllerJni::movieRewardIsClose, "movieRewardIsClose"},
        {&NativeControllerJni::movieRewardIsReward, "movieRewardIsReward"},
    };
    for (const auto& [fn, name] : cases) {
        SCOPED_TRACE(name);
        // Going to true, false and back to true catches a constant result as well as an answer
        // remembered from an earlier call. The record checked in each round shows that the host
        // was really asked again.
        for (bool answer : {true, false, true}) {
            Host::setAnswer(name, answer);
            EXPECT_EQ(fn(), answer);
            EXPECT_EQ(Host::takeCalls(), std::vector<std::string>{std::string(name) + "()"});
        }
    }
}

TEST_F(NativeBridgeJvm, UuidComesBackAsUtf8) {
    struct Case {
        // nullopt stands for a host that returns null, as opposed to one that returns an empty
        // string; both must come back as "".
        std::optional<std::u32string> hostValue;
        std::string expected;
    };
    const Case cases[] = {
        {U"3f2a6c1e-8b4d-4f7a-9c2e-1d5b7a9e0f34", "3f2a6c1e-8b4d-4f7a-9c2e-1d5b7a9e0f34"},
        {U"端末😀𠮷", "端末😀𠮷"},
        {U"", ""},
        {std::nullopt, ""},                               // the host returned null
        {std::u32string{U'a', 0xD800, U'b'}, "a\uFFFDb"}, // a lone surrogate from Java
    };
    for (const auto& c : cases) {
        Host::setUuid(c.hostValue);
        EXPECT_EQ(NativeControllerJni::zembrioUUID(), c.expected);
        // The host is asked in every case, also where the result is empty, so "" here does not
        // come from a skipped call.
        EXPECT_EQ(Host::takeCalls(), std::vector<std::string>{"zembrioUUID()"});
    }
}

// The _Android implementations installed in the dispatchers reach the same host methods.
TEST_F(NativeBridgeJvm, AndroidImplementationsBehindTheDispatchers) {
    // The dispatchers are shared by the whole process, so what is installed here stays until the
    // end of the test takes it out again.
    CommonDispatcher::getInstance()->SetInterface(new CommonInterface_Android);
    LineDispatcher::getInstance()->SetInterface(new LineInterface_Android);
    TwitterDispatcher::getInstance()->SetInterface(new TwitterInterface_Android);
    InterstitialDispatcher::getInstance()->SetInterface(new InterstitialInterface_Android);
    MovieRewardDispatcher::getInstance()->SetInterface(new MovieRewardInterface_Android);
    ExitAdDispatcher::getInstance()->SetInterface(new ExitAdInterface_Android);

    // Just these two answers are yes; the other queries below expect no. A query wired to a
    // neighbouring method, such as IsLoading to interstitialIsLoaded, would give the wrong value.
    Host::setAnswer("interstitialIsLoaded", true);
    Host::setAnswer("movieRewardIsReward", true);
    CommonDispatcher::getInstance()->UrlOpen("https://example.com/");
    LineDispatcher::getInstance()->Do("LINE 😀");
    LineDispatcher::getInstance()->DoImage("img");
    TwitterDispatcher::getInstance()->Tweet("ツイート");
    TwitterDispatcher::getInstance()->Tweet("a", "b");
    EXPECT_EQ(TwitterDispatcher::getInstance()->GetResult(), -1); // answered without the host
    InterstitialDispatcher::getInstance()->Load();
    EXPECT_TRUE(InterstitialDispatcher::getInstance()->IsLoaded());
    EXPECT_FALSE(InterstitialDispatcher::getInstance()->IsLoading());
    InterstitialDispatcher::getInstance()->Display();
    EXPECT_FALSE(InterstitialDispatcher::getInstance()->IsClose());
    MovieRewardDispatcher::getInstance()->Load();
    EXPECT_FALSE(MovieRewardDispatcher::getInstance()->IsLoaded());
    EXPECT_FALSE(MovieRewardDispatcher::getInstance()->IsLoading());
    MovieRewardDispatcher::getInstance()->Display();
    EXPECT_FALSE(MovieRewardDispatcher::getInstance()->IsClose());
    EXPECT_TRUE(MovieRewardDispatcher::getInstance()->IsReward());
    ExitAdDispatcher::getInstance()->Display();

    // One record for each dispatcher call above, in the same order, except for GetResult, which
    // must leave none.
    const std::vector<std::string> expected = {
        rec("openURL", {U"https://example.com/"}),
        rec("lineDo", {U"LINE 😀"}),
        rec("lineDoImage", {U"img"}),
        rec("tweet", {U"ツイート"}),
        rec("tweet", {U"a", U"b"}),
        "interstitialLoad()",
        "interstitialIsLoaded()",
        "interstitialIsLoading()",
        "interstitialDisplay()",
        "interstitialIsClose()",
        "movieRewardLoad()",
        "movieRewardIsLoaded()",
        "movieRewardIsLoading()",
        "movieRewardDisplay()",
        "movieRewardIsClose()",
        "movieRewardIsReward()",
        "exitAdDisplay()",
    };
    EXPECT_EQ(Host::takeCalls(), expected);

    // Emptied again so that no later test finds these implementations still installed.
    CommonDispatcher::getInstance()->SetInterface(nullptr);
    LineDispatcher::getInstance()->SetInterface(nullptr);
    TwitterDispatcher::getInstance()->SetInterface(nullptr);
    InterstitialDispatcher::getInstance()->SetInterface(nullptr);
    MovieRewardDispatcher::getInstance()->SetInterface(nullptr);
    ExitAdDispatcher::getInstance()->SetInterface(nullptr);
}

// A host method that throws: the call reached it, the result is the failure value, and the
// exception is cleared so that the next call works.
TEST_F(NativeBridgeJvm, ThrowingHostMethodIsClearedAndAnswersFailure) {
    // The answer is set to true first, so the false below can only come from the exception and not
    // from the host's setting. The uuid is set to a non-empty text for the same reason.
    Host::setAnswer("movieRewardIsReward", true);
    Host::setThrowing("movieRewardIsReward");
    EXPECT_FALSE(NativeControllerJni::movieRewardIsReward());
    EXPECT_FALSE(g_env->ExceptionCheck());

    Host::setUuid(U"uuid");
    Host::setThrowing("zembrioUUID");
    EXPECT_EQ(NativeControllerJni::zembrioUUID(), "");

    Host::setThrowing("tweet");
    NativeControllerJni::tweet("x", "y");
    // tweet returns nothing, so a pending exception would be the only trace of a failure not
    // cleaned up.
    EXPECT_FALSE(g_env->ExceptionCheck());

    // Both methods answer normally again with the values set earlier, which shows that a failed
    // call does not put the bridge off later ones.
    Host::setThrowing(nullptr);
    EXPECT_TRUE(NativeControllerJni::movieRewardIsReward());
    EXPECT_EQ(NativeControllerJni::zembrioUUID(), "uuid");
    // The calls that threw are in the record too: three failed ones, then two that succeeded.
    EXPECT_EQ(Host::takeCalls(),
              (std::vector<std::string>{"movieRewardIsReward()", "zembrioUUID()", rec("tweet", {U"x", U"y"}),
                                        "movieRewardIsReward()", "zembrioUUID()"}));
}

// All eighteen functions against a host that lacks most methods (and has two under other
// signatures), and against a host class that does not exist: skipped, false, "".
TEST_F(NativeBridgeJvm, MissingMethodsAndClassesAreSkipped) {
    // Every entry returns true for a wrong outcome, so one loop can check them all. The void
    // functions give false through the comma operator, and for them the check is that nothing
    // crashes, throws or is recorded. These are seventeen; openURL, the eighteenth, is tried
    // separately below.
    const std::vector<std::function<bool()>> all = {
        [] { return NativeControllerJni::lineDo("x"), false; },
        [] { return NativeControllerJni::lineDoImage("x"), false; },
        [] { return NativeControllerJni::tweet("x"), false; },
        [] { return NativeControllerJni::tweet("x", "y"), false; },
        [] { return !NativeControllerJni::zembrioUUID().empty(); },
        [] { return NativeControllerJni::interstitialLoad(), false; },
        &NativeControllerJni::interstitialIsLoaded,
        &NativeControllerJni::interstitialIsLoading,
        [] { return NativeControllerJni::interstitialDisplay(), false; },
        &NativeControllerJni::interstitialIsClose,
        [] { return NativeControllerJni::movieRewardLoad(), false; },
        &NativeControllerJni::movieRewardIsLoaded,
        &NativeControllerJni::movieRewardIsLoading,
        [] { return NativeControllerJni::movieRewardDisplay(), false; },
        &NativeControllerJni::movieRewardIsClose,
        &NativeControllerJni::movieRewardIsReward,
        [] { return NativeControllerJni::exitAdDisplay(), false; },
    };
    for (const char* method : {"interstitialIsLoaded", "interstitialIsClose", "movieRewardIsClose",
                               "movieRewardIsReward", "movieRewardIsLoaded"}) {
        Host::setAnswer(method, true); // the real host would say yes; the lacking ones cannot
    }
    // The first host exists but lacks the methods, so the method lookup fails; the second does not
    // exist, so the class lookup does. Both failures raise a Java exception inside JNI that the
    // bridge has to clear.
    for (const std::string& host : {Host::sibling("LackingHost"), Host::sibling("NoSuchHost")}) {
        SCOPED_TRACE(host);
        NativeControllerJni::SetHostClassName(host);
        for (size_t i = 0; i < all.size(); ++i) {
            // The index is the position in the list above, counted from 0: function 4 is
            // zembrioUUID.
            EXPECT_FALSE(all[i]()) << "function " << i;
            EXPECT_FALSE(g_env->ExceptionCheck()) << "function " << i;
        }
        EXPECT_TRUE(Host::takeCalls().empty());
        // The one method the lacking host has still works.
        NativeControllerJni::openURL("u");
        // The lacking host writes to the same record as the real one, with its class name in
        // front, so the prefix shows which class was reached.
        const auto calls = Host::takeCalls();
        if (host == Host::sibling("LackingHost")) {
            EXPECT_EQ(calls, std::vector<std::string>{rec("LackingHost.openURL", {U"u"})});
        } else {
            EXPECT_TRUE(calls.empty());
        }
    }
}

// A thread the VM does not know is attached for the call and detached afterwards.
TEST_F(NativeBridgeJvm, CallFromUnattachedThread) {
    Host::setAnswer("interstitialIsLoaded", true);
    bool answer = false;
    // Starts as the value that must not come out, so the check below fails unless the thread has
    // really asked the VM.
    jint afterwards = JNI_OK;
    std::thread t([&] {
        NativeControllerJni::lineDo("スレッド");
        answer = NativeControllerJni::interstitialIsLoaded();
        void* env = nullptr;
        // Asked on the thread itself, because GetEnv reports on the calling thread: JNI_EDETACHED
        // means the bridge has undone its attachment.
        afterwards = g_vm->GetEnv(&env, JNI_VERSION_1_6);
    });
    // After the join the two results can be read without a lock, and the record is taken on the
    // main thread, to which g_env belongs.
    t.join();
    EXPECT_TRUE(answer);
    EXPECT_EQ(afterwards, JNI_EDETACHED);
    EXPECT_EQ(Host::takeCalls(),
              (std::vector<std::string>{rec("lineDo", {U"スレッド"}), "interstitialIsLoaded()"}));
}

// A host class that only the application's class loader can see (the phone's native threads find
// only system classes by name) is found through the loader registered with the VM.
TEST_F(NativeBridgeJvm, HostFoundThroughRegisteredClassLoader) {
    NativeControllerJni::SetHostClassName(Host::sibling("LoaderOnlyHost"));
    // Shows first that the class cannot be found by name alone, so the success below must be due
    // to the loader. It also means that a failed lookup must not be remembered past the new
    // registration.
    EXPECT_FALSE(NativeControllerJni::interstitialIsLoaded()); // not on the class path
    EXPECT_TRUE(Host::takeCalls().empty());

    jobject loader = Host::makeLoader(BOXVAULT_JVM_LOADER_CLASSPATH);
    ASSERT_NE(loader, nullptr);
    NativeControllerJni::RegisterJavaVM(g_vm, loader);
    // Released before the bridge's next call on purpose: if the bridge had kept only the caller's
    // reference, the calls below would use a deleted one.
    g_env->DeleteGlobalRef(loader); // the bridge keeps its own reference
    EXPECT_TRUE(NativeControllerJni::interstitialIsLoaded());
    NativeControllerJni::openURL("ローダー");
    EXPECT_FALSE(NativeControllerJni::movieRewardIsLoaded()); // lacking there
    // Two records for three calls, as the method missing from that class leaves none.
    EXPECT_EQ(Host::takeCalls(), (std::vector<std::string>{"LoaderOnlyHost.interstitialIsLoaded()",
                                                           rec("LoaderOnlyHost.openURL", {U"ローダー"})}));
}

TEST_F(NativeBridgeJvm, NoRegisteredVmSkipsEveryCall) {
    // The host is ready to answer yes and "x", so false and "" below show that it was not asked.
    // Host keeps working without a registered VM because it uses g_env and not the bridge.
    Host::setAnswer("interstitialIsClose", true);
    Host::setUuid(U"x");
    NativeControllerJni::UnregisterJavaVM();
    EXPECT_FALSE(NativeControllerJni::IsJavaVMRegistered());
    NativeControllerJni::openURL("u");
    EXPECT_FALSE(NativeControllerJni::interstitialIsClose());
    EXPECT_EQ(NativeControllerJni::zembrioUUID(), "");
    EXPECT_TRUE(Host::takeCalls().empty());
}

// The desktop's uuid stands in only while no VM is registered; the phone's host answers otherwise.
TEST_F(NativeBridgeJvm, UuidFallbackOnlyWithoutVm) {
    NativeControllerJni::SetUUIDFallback([] { return std::string("desktop-uuid"); });
    Host::setUuid(U"host-uuid");
    EXPECT_EQ(NativeControllerJni::zembrioUUID(), "host-uuid");
    NativeControllerJni::UnregisterJavaVM();
    EXPECT_EQ(NativeControllerJni::zembrioUUID(), "desktop-uuid");
    // Tests the case with neither VM nor fallback and also cleans up: TearDown does not reset the
    // fallback, so it would otherwise reach later tests.
    NativeControllerJni::SetUUIDFallback({});
    EXPECT_EQ(NativeControllerJni::zembrioUUID(), "");
    // Three queries but one record: the two made without a VM did not reach the host.
    EXPECT_EQ(Host::takeCalls(), std::vector<std::string>{"zembrioUUID()"});
}

// Many calls from one native frame that never returns to Java (the game's main loop): each call
// must release its local references, or the VM's table grows without bound.
TEST_F(NativeBridgeJvm, RepeatedCallsReleaseLocalReferences) {
    Host::setUuid(U"u");
    // JNI promises a native frame room for 16 local references. One leaked string per round would
    // already make 300, far beyond that.
    for (int i = 0; i < 300; ++i) {
        NativeControllerJni::tweet("a", "b");
        NativeControllerJni::zembrioUUID();
        NativeControllerJni::interstitialIsLoaded();
    }
    // 300 rounds of three calls, so none was dropped on the way.
    EXPECT_EQ(Host::takeCalls().size(), 900u);
    // -Xcheck:jni warns (checked in TearDown) once a native frame holds more local references than
    // it reserved.
}

} // namespace

// Sanitizer defaults for running this executable directly; ctest sets the same ASAN_OPTIONS.
extern "C" const char* __asan_default_options() {
    // The Java VM uses SIGSEGV for its own work and handles it itself. With the sanitizer's
    // handler in place, such a signal would be reported as a crash and end the run.
    return "handle_segv=0:allow_user_segv_handler=1";
}
// The sanitizer runtime looks this function up by its unmangled name, hence extern "C". The path
// is joined to the text at compile time, so the macro has to be a string literal.
extern "C" const char* __lsan_default_options() {
    return "suppressions=" BOXVAULT_JVM_LSAN_SUPPRESSIONS;
}

// Has its own main because the VM environment must be added before RUN_ALL_TESTS. GoogleTest takes
// ownership of the environment and deletes it, so it must come from new and not be deleted here.
int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new JvmEnvironment);
    return RUN_ALL_TESTS();
}
