// The desktop game waiting on a ranking server that accepts and never answers, in a real X window
// (an Xvfb of the test's own): the wait spinner turns over the last frame within half a second,
// read from the window's pixels through Xlib, and the clicks and keys made meanwhile reach no
// step (the --record journal, which holds every touch a step dispatches, has none of them).
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "engine/platform/FileUtils.h"
#include "save/DataZembrio.h"
#include "save/FileDispatcher.h"
#include "save/FileInterfaceEngine.h"
#include "save/RecordFiles.h"
#include "support/TempDir.h"
#include "support/XvfbServer.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

std::string readFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// Runs argv with env added to ours, output into files; the pid (-1 when it did not start).
pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env, const std::string& out,
            const std::string& err) {
    std::vector<std::string> envStrings;
    for (char** e = environ; *e; ++e) {
        envStrings.emplace_back(*e);
    }
    envStrings.insert(envStrings.end(), env.begin(), env.end());
    std::vector<char*> args, envp;
    for (const auto& a : argv) {
        args.push_back(const_cast<char*>(a.c_str()));
    }
    args.push_back(nullptr);
    for (const auto& e : envStrings) {
        envp.push_back(const_cast<char*>(e.c_str()));
    }
    envp.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&fa, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = -1;
    if (posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), envp.data()) != 0) {
        pid = -1;
    }
    posix_spawn_file_actions_destroy(&fa);
    return pid;
}

// Exit code after waiting up to limit (killed after it: -1).
int waitExit(pid_t pid, std::chrono::milliseconds limit) {
    const auto until = Clock::now() + limit;
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (Clock::now() > until) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(10ms);
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A ranking server that accepts connections and never says a word.
class SilentServer {
  public:
    SilentServer() {
        m_listener = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(m_listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        listen(m_listener, 16);
        socklen_t len = sizeof addr;
        getsockname(m_listener, reinterpret_cast<sockaddr*>(&addr), &len);
        m_port = ntohs(addr.sin_port);
        m_thread = std::thread([this] {
            while (!m_stop) {
                timeval tv{0, 50000};
                setsockopt(m_listener, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
                const int c = accept(m_listener, nullptr, nullptr);
                if (c >= 0) {
                    m_held.push_back(c);
                }
            }
        });
    }
    ~SilentServer() {
        m_stop = true;
        m_thread.join();
        for (int c : m_held) {
            close(c);
        }
        close(m_listener);
    }
    std::string base() const { return "http://127.0.0.1:" + std::to_string(m_port); }

  private:
    int m_listener = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::vector<int> m_held;
    std::thread m_thread;
};

// A window's pixels, read from the X server.
struct Grab {
    int w = 0, h = 0;
    std::vector<uint32_t> rgb;
    uint32_t at(int x, int y) const {
        return rgb[static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)];
    }
};

Grab grab(Display* dpy, Window window) {
    Grab g;
    XWindowAttributes attrs;
    if (!XGetWindowAttributes(dpy, window, &attrs)) {
        return g;
    }
    XImage* image = XGetImage(dpy, window, 0, 0, static_cast<unsigned>(attrs.width),
                              static_cast<unsigned>(attrs.height), AllPlanes, ZPixmap);
    if (!image) {
        return g;
    }
    g.w = attrs.width;
    g.h = attrs.height;
    for (int y = 0; y < g.h; ++y) {
        for (int x = 0; x < g.w; ++x) {
            g.rgb.push_back(static_cast<uint32_t>(XGetPixel(image, x, y)) & 0xffffffu);
        }
    }
    XDestroyImage(image);
    return g;
}

class DesktopWaitTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(m_x.start()) << "Xvfb could not start (scripts/install-deps installs xvfb)";
        m_err = m_dir.file("game.err");
    }
    void TearDown() override {
        if (m_game > 0) {
            kill(m_game, SIGKILL);
            waitpid(m_game, nullptr, 0);
        }
    }

    std::string waitForLine(const std::string& text, std::chrono::seconds limit) {
        const auto until = Clock::now() + limit;
        while (Clock::now() < until) {
            std::istringstream in(readFile(m_err));
            for (std::string line; std::getline(in, line);) {
                if (line.find(text) != std::string::npos) {
                    return line;
                }
            }
            std::this_thread::sleep_for(5ms);
        }
        return "";
    }

    void xdotool(const std::vector<std::string>& args) {
        std::vector<std::string> argv{"xdotool"};
        argv.insert(argv.end(), args.begin(), args.end());
        const pid_t pid = spawn(argv, {"DISPLAY=" + m_x.display()}, "/dev/null", "/dev/null");
        ASSERT_GT(pid, 0) << "xdotool is missing (scripts/install-deps installs it)";
        waitExit(pid, 10s);
    }

    testsupport::TempDir m_dir;
    testsupport::XvfbServer m_x;
    std::string m_err;
    pid_t m_game = -1;
};

TEST_F(DesktopWaitTest, SilentServerShowsTheSpinnerAndDropsClicks) {
    SilentServer server;
    const std::string journal = m_dir.file("play.journal");
    // A registered player before the first game: the logo logs in at once, and the login waits
    // 10 s for its answer.
    const std::string data = m_dir.file("data");
    std::filesystem::create_directories(data);
    FileDispatcher::getInstance()->SetInterface(new FileInterfaceEngine);
    engine::FileUtils::instance().setWritablePath(data);
    DataZembrio account;
    account.m_name = "waiting";
    account.m_uuid = "00000000-0000-4000-8000-000000000001";
    account.m_password = "secret";
    ASSERT_TRUE(saverecord::saveRecord("Zembrio", account));
    m_game = spawn({BOXVAULT_DESKTOP_PATH, "--data-dir", data, "--window", "480x720", "--server",
                    server.base(), "--record", journal},
                   {"DISPLAY=" + m_x.display(), "SDL_AUDIODRIVER=dummy", "SDL_RENDER_DRIVER=software",
                    "DBUS_SESSION_BUS_ADDRESS=disabled:", "BOXVAULT_LOG_LEVEL=debug",
                    "BOXVAULT_LOG_SUBSYSTEMS=desktop,window,logo"},
                   m_dir.file("game.out"), m_err);
    ASSERT_GT(m_game, 0);
    const std::string up = waitForLine("wait spinner up after ", 20s);
    ASSERT_NE(up, "") << readFile(m_err);
    EXPECT_LE(std::stod(up.substr(up.rfind("after ") + 6)), 0.5) << up;

    Display* dpy = XOpenDisplay(m_x.display().c_str());
    ASSERT_NE(dpy, nullptr);
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    XQueryTree(dpy, DefaultRootWindow(dpy), &root, &parent, &children, &count);
    Window window = 0;
    for (unsigned i = 0; i < count; ++i) {
        char* name = nullptr;
        if (XFetchName(dpy, children[i], &name) && name) {
            if (std::string(name) == "boxvault") {
                window = children[i];
            }
            XFree(name);
        }
    }
    if (children) {
        XFree(children);
    }
    ASSERT_NE(window, 0u) << "no boxvault window";

    // Two looks a few spinner steps apart: the square in the middle (56 points, 84 pixels at
    // 1.5 a point) turns and holds white bars; all around it the last frame stays as it was,
    // drawn (not black).
    const Grab a = grab(dpy, window);
    std::this_thread::sleep_for(250ms);
    const Grab b = grab(dpy, window);
    XCloseDisplay(dpy);
    ASSERT_EQ(a.w, 480);
    ASSERT_EQ(a.h, 720);
    ASSERT_EQ(b.w, 480);
    int insideChanged = 0, white = 0, outsideChanged = 0, outsideLit = 0;
    for (int y = 0; y < a.h; ++y) {
        for (int x = 0; x < a.w; ++x) {
            const bool inside = std::abs(x - 240) < 42 && std::abs(y - 360) < 42;
            const bool margin = std::abs(x - 240) < 46 && std::abs(y - 360) < 46;
            if (inside) {
                insideChanged += a.at(x, y) != b.at(x, y) ? 1 : 0;
                white += a.at(x, y) == 0xffffffu ? 1 : 0;
            } else if (!margin) {
                outsideChanged += a.at(x, y) != b.at(x, y) ? 1 : 0;
                outsideLit += a.at(x, y) != 0 ? 1 : 0;
            }
        }
    }
    EXPECT_GT(insideChanged, 20) << "the spinner turns";
    EXPECT_GT(white, 20) << "its leading bar is white";
    EXPECT_EQ(outsideChanged, 0) << "nothing else moves while the game waits";
    EXPECT_GT(outsideLit, 480 * 720 / 2) << "the last frame shows around it";

    // Clicks and keys while it waits.
    xdotool({"mousemove", "--window", std::to_string(window), "240", "600"});
    for (int i = 0; i < 3; ++i) {
        xdotool({"click", "1"});
        xdotool({"key", "space"});
    }
    // The login gives up after its 10 s, and the title opens.
    ASSERT_NE(waitForLine("scene TitleScene at frame ", 30s), "") << readFile(m_err);
    std::this_thread::sleep_for(1s);
    // A click now is a touch, as ever.
    xdotool({"click", "1"});
    std::this_thread::sleep_for(500ms);
    kill(m_game, SIGTERM);
    EXPECT_EQ(waitExit(m_game, 20s), 0) << readFile(m_err);
    m_game = -1;

    std::istringstream lines(readFile(journal));
    int began = 0, ended = 0;
    for (std::string line; std::getline(lines, line);) {
        began += line.find(" began ") != std::string::npos ? 1 : 0;
        ended += line.find(" ended ") != std::string::npos ? 1 : 0;
    }
    EXPECT_EQ(began, 1) << "only the click made after the wait: " << readFile(journal);
    EXPECT_EQ(ended, 1);
}

} // namespace
