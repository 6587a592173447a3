#include <gtest/gtest.h>

// scripts/install-deps installs the JDK; without it the native bridge is untested, which fails.
TEST(NativeBridgeJvm, RequiresJdk) {
    FAIL() << "no JDK installed (javac, libjvm and jni.h from /usr/lib/jvm/default-java): "
              "the native bridge tests against a real Java VM cannot run; run scripts/install-deps";
}
