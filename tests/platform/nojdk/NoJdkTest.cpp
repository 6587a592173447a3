#include <gtest/gtest.h>

TEST(NativeBridgeJvm, RequiresJdk) {
    GTEST_SKIP() << "no JDK installed (javac, libjvm and jni.h from /usr/lib/jvm/default-java): "
                    "the native bridge tests against a real Java VM did not run";
}
