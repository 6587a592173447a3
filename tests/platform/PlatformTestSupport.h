/*
 * Gives the platform tests a common starting point: an engine running an empty scene, with the
 * process-wide dispatchers and managers put back to their uninstalled state. The fixture does this
 * reset in both SetUp and TearDown, so leftovers cannot pass from one test to the next in either
 * direction. A separate helper starts another program and reports how it ended, for behaviour that
 * shows only while a process exits and so cannot be checked from inside the test itself.
 */
#pragma once
// A headless game engine with every platform service uninstalled before and after each test.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "common/CommonGlobal.h"
#include "engine/core/MainThread.h"
#include "engine/platform/Device.h"
#include "engine/scene/Scene.h"
#include "platform/CommonDispatcher.h"
#include "platform/ExitAdDispatcher.h"
#include "platform/InterstitialDispatcher.h"
#include "platform/LineDispatcher.h"
#include "platform/MovieRewardDispatcher.h"
#include "platform/NativeControllerJni.h"
#include "platform/TwitterDispatcher.h"
#include "platform/WebViewInterface.h"
#include "platform/iMobileManager.h"
#include "platform/iMobileModule.h"
#include "platform/iMobileScene.h"
#include "platform/recording/RecordingPlatform.h"
#include "support/GameTestEnv.h"

// POSIX leaves it to the program to declare this variable. It is passed to posix_spawn so that the
// child gets the same environment as the test.
extern "C" char** environ;

namespace platformtest {

// The platform exit-order helper run as a child process with its stdin on a pipe: whileRunning gets
// the pipe's writing end (closed afterwards). The child is a sanitized build like the tests, so a
// fault it meets shows in its exit status and on its stderr.
struct ChildOutcome {
    bool exitedCleanly = false;
    std::string errors; // its stderr
};
// Sends the child's stderr to a file, not a second pipe, so a long report cannot fill a pipe and
// block the child while this process waits. A failure to start or wait is reported as a test
// failure, and the outcome keeps exitedCleanly false.
inline ChildOutcome RunExitOrder(std::vector<std::string> args, const std::string& errFile,
                                 const std::function<void(int stdinFd)>& whileRunning = {}) {
    ChildOutcome out;
    int toChild[2];
    if (pipe(toChild) != 0) {
        ADD_FAILURE() << "pipe";
        return out;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, toChild[0], STDIN_FILENO);
    // The child must not keep its own copy of the writing end, or its stdin would never reach end
    // of file.
    posix_spawn_file_actions_addclose(&actions, toChild[1]);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    // The program path goes in as argv[0] before the pointers are taken below, because inserting
    // can move the strings and leave earlier pointers dangling.
    args.insert(args.begin(), BOXVAULT_EXIT_ORDER);
    std::vector<char*> argv;
    for (std::string& a : args) {
        argv.push_back(a.data());
    }
    // The argument array has to end with a null pointer, which is how the spawned program's
    // argument list is terminated.
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(toChild[0]);
    if (rc == 0 && whileRunning) {
        whileRunning(toChild[1]);
    }
    // Closing the last writing end gives the child end of file on its stdin. It has to happen
    // before waitpid: a child reading to the end would otherwise wait for this process while this
    // process waits for it.
    close(toChild[1]);
    if (rc != 0) {
        ADD_FAILURE() << "cannot start " << argv[0];
        return out;
    }
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) {
        ADD_FAILURE() << "waitpid";
        return out;
    }
    std::ifstream err(errFile);
    out.errors.assign(std::istreambuf_iterator<char>(err), std::istreambuf_iterator<char>());
    // A clean exit needs three things: the child ended by itself and not by a signal, its status
    // is 0, and its stderr does not contain "ERROR". The last one catches a report that did not
    // change the status.
    out.exitedCleanly =
        WIFEXITED(status) && WEXITSTATUS(status) == 0 && out.errors.find("ERROR") == std::string::npos;
    return out;
}

inline void UninstallPlatformServices() {
    CommonGlobal* g = CommonGlobal::getInstance();
    g->destroyWebView();
    // The count and the startup flag belong to a process-wide object and steer when adverts are
    // offered, so they return to fixed values here.
    g->m_interstitialCount = 1;
    g->m_isStartup = true;
    iMobileManager* m = iMobileManager::getInstance();
    if (m->m_fullScreenAd) {
        // The manager's reference is given up and the pointer cleared, so that a later test
        // neither meets this spot nor releases it twice.
        m->m_fullScreenAd->release();
        m->m_fullScreenAd = nullptr;
    }
    CommonDispatcher::getInstance()->SetInterface(nullptr);
    LineDispatcher::getInstance()->SetInterface(nullptr);
    TwitterDispatcher::getInstance()->SetInterface(nullptr);
    ExitAdDispatcher::getInstance()->SetInterface(nullptr);
    MovieRewardDispatcher::getInstance()->SetInterface(nullptr);
    InterstitialDispatcher::getInstance()->SetInterface(nullptr);
    iMobileModule::SetModule(nullptr);
    WebViewInterface::SetFactory({});
    NativeControllerJni::SetUUIDFallback({});
    // Comes last because destroying the services and views above may itself record calls, which
    // would otherwise show up in the next test's record.
    ClearRecordedPlatformCalls();
}

// The engine running a plain scene, nothing installed, English device, no message boxes.
class PlatformTest : public testsupport::GameTestEnv {
  protected:
    void SetUp() override {
        testsupport::GameTestEnv::SetUp();
        UninstallPlatformServices();
        engine::drainMainThreadQueue();
        // Message boxes are cleared after the queue has been drained, since a drained task may
        // open one.
        engine::clearMessageBoxes();
        engine::setDeviceLanguage(engine::Language::English);
        m_scene = engine::Scene::create();
        engine::Director::instance().runWithScene(m_scene);
        // One frame lets the scene become the running one before a test asks the Director for it.
        runFrames(1);
    }
    void TearDown() override {
        // The services go before the base class tears the engine down, so that what they still
        // hold in a scene is let go while the engine exists.
        UninstallPlatformServices();
        engine::drainMainThreadQueue();
        engine::clearMessageBoxes();
        engine::setDeviceLanguage(engine::Language::English);
        testsupport::GameTestEnv::TearDown();
    }
    engine::Scene* m_scene = nullptr;
};

} // namespace platformtest
