// The HTTP front serving a web build from a directory (--web-root) on 127.0.0.1: types, pre-compressed
// siblings chosen by Accept-Encoding, ETag and 304, HEAD, and every way out of the directory refused,
// with the ranking paths answering as before. The files are fixtures made by the test.

#include <arpa/inet.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <netinet/in.h>
#include <poll.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "HttpFront.h"
#include "net/wire/RankingWire.h"
#include "support/TempDir.h"

namespace {

using namespace std::chrono_literals;

// One parsed response. Status stays 0 when no complete header block arrived, which tests can tell
// from a real status. A header sent twice keeps its last value.
struct Answer {
    int status = 0;
    std::map<std::string, std::string> headers; // names in lower case
    std::string body;
    bool closed = false; // the server closed the connection after it

    // Takes the name in lower case, as read() stores it. A missing header gives an empty string,
    // so comparing with "" is how the tests check that a header was not sent.
    std::string header(const std::string& name) const {
        auto it = headers.find(name);
        return it == headers.end() ? std::string() : it->second;
    }
};

void writeFile(const std::string& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary);
    out << content;
}

class WebRoot : public ::testing::Test {
  protected:
    // Builds a fresh tree for each test. The files have different contents, so comparing a body
    // with contentOf() shows which file or sibling was sent. The secret lies next to the root,
    // where "../secret.txt" reaches it from inside.
    void SetUp() override {
        root = dir.file("web");
        std::filesystem::create_directories(root + "/sub/dir");
        writeFile(root + "/index.html", "<!doctype html><title>boxvault</title>");
        writeFile(root + "/boxvault.js", "console.log('boxvault');");
        writeFile(root + "/boxvault.js.gz", "gzip of the script");
        // The length is given because the content starts with a NUL byte: built from the literal
        // alone, the string would end there and the file would be empty.
        writeFile(root + "/boxvault.wasm", std::string("\0asm\1\0\0\0", 8));
        writeFile(root + "/boxvault.wasm.br", "brotli of the module");
        writeFile(root + "/boxvault.wasm.gz", "gzip of the module");
        // 3 MiB, or 3145728 bytes, without a compressed sibling. The slow-reader test needs this
        // size: in reads of at most 16 KiB it takes at least 192 of them.
        writeFile(root + "/boxvault.data", std::string(3 << 20, 'd'));
        writeFile(root + "/old.js", "rebuilt");
        writeFile(root + "/old.js.gz", "gzip of the build before");
        // The pair sets access and modification time to the same moment in January 1970. Without
        // it the sibling, written after old.js, would count as up to date.
        const timespec past[2] = {{1000000, 0}, {1000000, 0}}; // the sibling is older than its file
        utimensat(AT_FDCWD, (root + "/old.js.gz").c_str(), past, 0);
        writeFile(root + "/sub/dir/file.txt", "deep");
        writeFile(root + "/.hidden", "hidden");
        writeFile(dir.file("secret.txt"), "outside");
        // Link targets are relative to the directory holding the link. This one leads to a file
        // that is served under its own name, so a 404 for it comes from the link and not from its
        // target.
        symlink("index.html", (root + "/link-inside.html").c_str());
        symlink("../secret.txt", (root + "/link-out").c_str());
        symlink("sub", (root + "/linkdir").c_str());
        // A compressed "sibling" that leads out of the root: never sent in the file's place.
        symlink("../secret.txt", (root + "/index.html.gz").c_str());
        // Nobody writes to this FIFO, so a plain blocking open for reading would wait for good and
        // take the serving thread with it.
        mkfifo((root + "/fifo").c_str(), 0600);
    }
    // Destroys the front while the temporary directory, a member of the fixture, still exists.
    void TearDown() override { front.reset(); }

    // Each test calls this first, since SetUp only makes the files. A failed ASSERT in here leaves
    // this function but not the calling test, which would then go on with port 0.
    void start(bool withRoot = true) {
        rankd::HttpLimits limits;
        // The large-file test is built around this deadline: its slow download has to last well
        // beyond 500 ms, so change the two together.
        limits.answer = 500ms;
        limits.workers = 2;
        // Stands in for the ranking code: it answers 200 to whatever path reaches it, with a body
        // of its own for kPathTop. A 404 or 405 in these tests therefore comes from the front
        // itself.
        front = std::make_unique<rankd::HttpFront>(
            [](const std::string& path, const std::string&) {
                return rankd::Reply{200, path == RankingWire::kPathTop
                                             ? "<response><items></items></response>"
                                             : "<response/>"};
            },
            limits);
        std::string error;
        if (withRoot) {
            ASSERT_TRUE(front->SetWebRoot(root, error)) << error;
        }
        // Port 0 lets the system pick a free port, so the number is known only after Start has
        // succeeded.
        ASSERT_TRUE(front->Start("127.0.0.1", 0, error)) << error;
        port = front->Port();
    }
    // The caller owns the descriptor and closes it. A failed connect is recorded as a test
    // failure, but the descriptor is still returned.
    int connectRaw() const {
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(static_cast<uint16_t>(port));
        EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        return fd;
    }
    // One request on a connection of its own; the answer as far as its Content-Length goes.
    Answer request(const std::string& method, const std::string& target,
                   const std::string& extraHeaders = "") {
        const int fd = connectRaw();
        // Each extra header must bring its own line end; the last "\r\n" here is the empty line
        // that ends the request. The target goes out exactly as written, so dot segments and
        // escapes reach the server unchanged, which a client library might tidy up first.
        const std::string text = method + " " + target + " HTTP/1.1\r\nHost: x\r\n" + extraHeaders + "\r\n";
        (void)send(fd, text.data(), text.size(), MSG_NOSIGNAL);
        // The method has to be passed on: an answer to HEAD announces a Content-Length but has no
        // body to wait for.
        Answer a = read(fd, method == "HEAD");
        close(fd);
        return a;
    }
    // Collects bytes until the answer is complete, the connection ends or 100 rounds are used up.
    // A round is either one wait of up to 100 ms or one receive, so a silent server costs about 10
    // s, and a 3 MiB body needs at least 48 rounds of 64 KiB.
    static Answer read(int fd, bool head) {
        Answer a;
        std::string raw;
        char buf[65536];
        size_t headEnd = std::string::npos;
        size_t length = 0;
        for (int i = 0; i < 100; ++i) {
            // The 4 is the empty line after the headers. With headEnd at 150 and a length of 18,
            // the answer is complete at 172 bytes. Testing this before the poll avoids waiting on
            // a kept-alive connection that has nothing more to send.
            if (headEnd != std::string::npos && raw.size() >= headEnd + 4 + length) {
                break;
            }
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 100) <= 0) {
                continue;
            }
            const ssize_t n = recv(fd, buf, sizeof buf, 0);
            // Zero is an orderly close and a negative value an error such as a reset; both mean
            // the connection ended before the answer was complete.
            if (n <= 0) {
                a.closed = true;
                break;
            }
            raw.append(buf, static_cast<size_t>(n));
            // Searches all bytes so far, because the empty line may be split between two receives.
            // Once it is found, headEnd is set and the headers are not parsed again.
            if (headEnd == std::string::npos && (headEnd = raw.find("\r\n\r\n")) != std::string::npos) {
                std::istringstream lines(raw.substr(0, headEnd));
                std::string line;
                std::getline(lines, line);
                // In "HTTP/1.1 200 OK" the status starts at offset 9, after "HTTP/1.1 ", and atoi
                // stops at the space behind it. The size check makes sure that the three digits
                // are there.
                a.status = line.size() > 12 ? std::atoi(line.c_str() + 9) : 0;
                while (std::getline(lines, line)) {
                    const size_t colon = line.find(':');
                    std::string name = line.substr(0, colon);
                    for (char& ch : name) {
                        // tolower is undefined for negative values, which a plain char above 127
                        // can have, hence the cast to unsigned char.
                        ch = static_cast<char>(tolower(static_cast<unsigned char>(ch)));
                    }
                    // Skips the colon and the one space after it, so headers are expected in the
                    // form "Name: value".
                    std::string value = line.substr(colon + 2);
                    // getline splits at "\n" and leaves the "\r". The last header has none,
                    // because the text was cut off just before it.
                    if (!value.empty() && value.back() == '\r') {
                        value.pop_back();
                    }
                    a.headers[name] = value;
                }
                // HEAD and 304 answers can carry the length of a body that is not sent; counting
                // it would make the loop wait for bytes that do not come. A missing header counts
                // as zero.
                length =
                    head || a.status == 304
                        ? 0
                        : std::stoul(a.header("content-length").empty() ? "0" : a.header("content-length"));
            }
        }
        // The body is not cut to the announced length, so bytes that came along after a HEAD or
        // 304 header block show up in the tests for an empty body. After a timeout it holds the
        // part received.
        if (headEnd != std::string::npos) {
            a.body = raw.substr(headEnd + 4);
        }
        return a;
    }
    std::string contentOf(const std::string& name) const {
        std::ifstream in(root + "/" + name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    // Declared first and so destroyed last, after the members that use the directory.
    testsupport::TempDir dir{"webroot"};
    std::string root;
    std::unique_ptr<rankd::HttpFront> front;
    int port = 0;
};

TEST_F(WebRoot, FilesWithTheirTypesAndTheirCompressedSiblings) {
    start();
    // A null acceptEncoding sends no such header, and an empty encoding expects none back. Where
    // br and gzip weigh the same, br is expected; with "gzip;q=1, br;q=0.5" the higher weight
    // makes it gzip. A script asked for with "br" alone comes plain, since it has only a gzip
    // sibling.
    const struct {
        const char* target;
        const char* acceptEncoding;
        const char* file; // what the body must be
        const char* type;
        const char* encoding;
    } cases[] = {
        {"/", nullptr, "index.html", "text/html; charset=utf-8", ""},
        {"/index.html", "gzip, br", "index.html", "text/html; charset=utf-8", ""}, // a linked sibling
        {"/index.html?from=phone", nullptr, "index.html", "text/html; charset=utf-8", ""},
        {"/boxvault.wasm", nullptr, "boxvault.wasm", "application/wasm", ""},
        {"/boxvault.wasm", "gzip", "boxvault.wasm.gz", "application/wasm", "gzip"},
        {"/boxvault.wasm", "gzip, deflate, br", "boxvault.wasm.br", "application/wasm", "br"},
        {"/boxvault.wasm", "gzip;q=1, br;q=0.5", "boxvault.wasm.gz", "application/wasm", "gzip"},
        {"/boxvault.wasm", "br;q=0, gzip;q=0", "boxvault.wasm", "application/wasm", ""},
        {"/boxvault.wasm", "identity", "boxvault.wasm", "application/wasm", ""},
        {"/boxvault.wasm", "*", "boxvault.wasm.br", "application/wasm", "br"},
        {"/boxvault.wasm", "x-gzip", "boxvault.wasm.gz", "application/wasm", "gzip"},
        {"/boxvault.wasm", "br;q=banana", "boxvault.wasm", "application/wasm", ""},
        {"/boxvault.js", "br, gzip", "boxvault.js.gz", "text/javascript; charset=utf-8", "gzip"},
        {"/boxvault.js", "br", "boxvault.js", "text/javascript; charset=utf-8", ""},
        {"/old.js", "gzip", "old.js", "text/javascript; charset=utf-8", ""}, // the sibling is stale
        {"/boxvault.data", "gzip", "boxvault.data", "application/octet-stream", ""},
        {"/sub/dir/file.txt", nullptr, "sub/dir/file.txt", "text/plain; charset=utf-8", ""},
        {"/sub/dir/fil%65.txt", nullptr, "sub/dir/file.txt", "text/plain; charset=utf-8", ""},
        {"/boxvault.wasm.br", nullptr, "boxvault.wasm.br", "application/octet-stream", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.target) +
                     " Accept-Encoding: " + (c.acceptEncoding ? c.acceptEncoding : "-"));
        const Answer a =
            request("GET", c.target,
                    c.acceptEncoding ? std::string("Accept-Encoding: ") + c.acceptEncoding + "\r\n" : "");
        EXPECT_EQ(a.status, 200);
        EXPECT_EQ(a.body, contentOf(c.file));
        EXPECT_EQ(a.header("content-type"), c.type);
        EXPECT_EQ(a.header("content-encoding"), c.encoding);
        // Expected for files without a sibling too, so that a cache keeps answers apart by what
        // the client accepts.
        EXPECT_EQ(a.header("vary"), "Accept-Encoding");
        EXPECT_EQ(a.header("cache-control"), "no-cache");
        EXPECT_EQ(a.header("x-content-type-options"), "nosniff");
        EXPECT_FALSE(a.header("etag").empty());
    }
}

TEST_F(WebRoot, NothingOutsideTheDirectoryNorAnythingButRegularFiles) {
    start();
    // All of these get the same 404, whether the target exists or not, so the answer does not tell
    // a client what lies behind a refused path.
    const char* refused[] = {
        "/../secret.txt",
        "/%2e%2e/secret.txt",
        "/%2E%2E/secret.txt",
        "/sub/../../secret.txt",
        "/sub/%2e%2e/index.html", // even inside: no dot segments at all
        "/./index.html",
        "/sub/dir/..%2f..%2f..%2fsecret.txt",
        "/%2fetc%2fpasswd",
        "//etc/passwd",
        "/sub\\..\\index.html",
        "/sub%5c..%5cindex.html",
        "/index.html%00.js",
        "/index.html%0a",
        "/%zz",
        "/.hidden",
        "/link-inside.html", // symbolic links below the root are not followed
        "/link-out",
        "/linkdir/dir/file.txt",
        "/fifo",
        "/sub",
        "/sub/",
        "/sub/dir/",
        "/missing.js",
        "*",
    };
    for (const char* target : refused) {
        SCOPED_TRACE(target);
        const Answer a = request("GET", target);
        EXPECT_EQ(a.status, 404);
        EXPECT_EQ(a.body.find("outside"), std::string::npos);
        EXPECT_EQ(a.body.find("<html"), std::string::npos); // no listing, no page
        EXPECT_NE(a.body.find("<response><error>not found</error></response>"), std::string::npos) << a.body;
    }
    // The front is still serving (the FIFO did not hold a loop).
    EXPECT_EQ(request("GET", "/").status, 200);
}

TEST_F(WebRoot, EntityTagsGiveNotModifiedAndHeadTellsTheSizeOnly) {
    start();
    const Answer plain = request("GET", "/boxvault.wasm");
    const Answer packed = request("GET", "/boxvault.wasm", "Accept-Encoding: br\r\n");
    ASSERT_EQ(plain.status, 200);
    ASSERT_EQ(packed.status, 200);
    // Each representation has a tag of its own.
    EXPECT_NE(plain.header("etag"), packed.header("etag"));
    // The header value of an entity tag includes its quotes, so it is put into If-None-Match as
    // received. A match depends on the representation chosen for this request: the br tag gives
    // 304 only together with Accept-Encoding: br.
    const struct {
        const char* label;
        std::string headers;
        int status;
    } cases[] = {
        {"its tag", "If-None-Match: " + plain.header("etag") + "\r\n", 304},
        {"its tag, weak", "If-None-Match: W/" + plain.header("etag") + "\r\n", 304},
        {"among others", "If-None-Match: \"x\", " + plain.header("etag") + ", \"y\"\r\n", 304},
        {"any", "If-None-Match: *\r\n", 304},
        {"another tag", "If-None-Match: \"0-0\"\r\n", 200},
        {"the compressed one's tag for the plain body", "If-None-Match: " + packed.header("etag") + "\r\n",
         200},
        {"the compressed one's tag, accepting br",
         "If-None-Match: " + packed.header("etag") + "\r\nAccept-Encoding: br\r\n", 304},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const Answer a = request("GET", "/boxvault.wasm", c.headers);
        EXPECT_EQ(a.status, c.status);
        EXPECT_EQ(a.header("vary"), "Accept-Encoding");
        EXPECT_FALSE(a.header("etag").empty());
        if (c.status == 304) {
            EXPECT_TRUE(a.body.empty());
            // libmicrohttpd sends the Content-Length of the answer built; it is the one a 200 of the same
            // representation carries, which HTTP allows.
            const bool br = c.headers.find("br") != std::string::npos;
            // The two lengths differ, 8 bytes plain and 20 for the br sibling, so a 304 describing
            // the wrong representation fails here.
            EXPECT_EQ(a.header("content-length"), (br ? packed : plain).header("content-length"));
        }
    }
    // Ranges are not served: the whole file, as a 200.
    const Answer ranged = request("GET", "/boxvault.js", "Range: bytes=0-3\r\n");
    EXPECT_EQ(ranged.status, 200);
    EXPECT_EQ(ranged.body, contentOf("boxvault.js"));
    EXPECT_TRUE(ranged.header("content-range").empty());
    // A changed file has a new tag.
    writeFile(root + "/boxvault.wasm", "changed module");
    // Sends the tag of the old content after the file was replaced under a running front. The new
    // content also differs in length, 14 bytes against 8.
    const Answer changed =
        request("GET", "/boxvault.wasm", "If-None-Match: " + plain.header("etag") + "\r\n");
    EXPECT_EQ(changed.status, 200);
    EXPECT_EQ(changed.body, "changed module");

    // The size, 3145728, can only come from the header here, as read() stops at the end of the
    // header block for HEAD.
    const Answer head = request("HEAD", "/boxvault.data");
    EXPECT_EQ(head.status, 200);
    EXPECT_EQ(head.header("content-length"), std::to_string(3 << 20));
    EXPECT_EQ(head.header("content-type"), "application/octet-stream");
    EXPECT_TRUE(head.body.empty());
}

TEST_F(WebRoot, RankingPathsAnswerAsBeforeAndOtherMethodsAreRefused) {
    start();
    const Answer post = request("POST", RankingWire::kPathTop, "Content-Length: 0\r\n");
    EXPECT_EQ(post.status, 200);
    EXPECT_EQ(post.header("content-type"), "text/xml; charset=UTF-8");
    EXPECT_EQ(post.body, "<response><items></items></response>");
    // A known ranking path answers a wrong method with 405 and the method it does take, where an
    // unknown path would get 404.
    const Answer get = request("GET", RankingWire::kPathTop);
    EXPECT_EQ(get.status, 405);
    EXPECT_EQ(get.header("allow"), "POST");
    // Despite the variable's name this sends a POST, to a file that exists and can be fetched with
    // GET.
    const Answer put = request("POST", "/index.html", "Content-Length: 0\r\n");
    EXPECT_EQ(put.status, 405);
    EXPECT_EQ(put.header("allow"), "GET, HEAD");
}

// index.html is on disk here as well, but SetWebRoot was not called, so the front must not find it
// and answers with its XML error.
TEST_F(WebRoot, WithoutARootGetsAnswerAsBefore) {
    start(false);
    const Answer a = request("GET", "/index.html");
    EXPECT_EQ(a.status, 404);
    EXPECT_EQ(a.header("content-type"), "text/xml; charset=UTF-8");
    EXPECT_EQ(request("GET", RankingWire::kPathLogin).status, 405);
}

TEST_F(WebRoot, PagesShareKeptAliveConnections) {
    start();
    const int fd = connectRaw();
    // The 404 in the middle matters: an error must leave the connection usable for the next
    // request. Requests go out one at a time, each after the previous answer was read to its end,
    // because read() drops what it received when it returns.
    for (const char* target : {"/", "/boxvault.js", "/missing.png", "/boxvault.wasm"}) {
        SCOPED_TRACE(target);
        const std::string text = std::string("GET ") + target + " HTTP/1.1\r\nHost: x\r\n\r\n";
        ASSERT_EQ(send(fd, text.data(), text.size(), MSG_NOSIGNAL), static_cast<ssize_t>(text.size()));
        const Answer a = read(fd, false);
        EXPECT_NE(a.status, 0);
        EXPECT_FALSE(a.closed);
    }
    close(fd);
}

TEST_F(WebRoot, ALargeFileGoesToAClientThatKeepsReadingButNotToOneThatStops) {
    start(); // the answer deadline is 500 ms
    // Read slowly: the whole file takes several times the deadline, but each part comes in time.
    {
        const int fd = connectRaw();
        // A small receive buffer limits what the kernel takes in ahead of the loop, so the
        // server's sending follows the pace of the reads below.
        const int small = 64 * 1024;
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        const std::string text = "GET /boxvault.data HTTP/1.1\r\nHost: x\r\n\r\n";
        (void)send(fd, text.data(), text.size(), MSG_NOSIGNAL);
        size_t got = 0;
        char buf[16 * 1024];
        const auto startTime = std::chrono::steady_clock::now();
        // got counts header bytes too, hence the margin of 100 above the file size. If fewer bytes
        // come, the poll gives up after a second of silence, and 20 s bounds the whole loop.
        while (got < (3u << 20) + 100 && std::chrono::steady_clock::now() - startTime < 20s) {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 1000) <= 0) {
                break;
            }
            const ssize_t n = recv(fd, buf, sizeof buf, 0);
            if (n <= 0) {
                break;
            }
            got += static_cast<size_t>(n);
            // At least 192 reads with 8 ms after each make over 1.5 s, three times the 500 ms
            // deadline.
            std::this_thread::sleep_for(8ms);
        }
        // Checks the premise of the test: a download faster than the deadline would prove nothing
        // about slow readers.
        EXPECT_GT(std::chrono::steady_clock::now() - startTime, 1s);
        EXPECT_GE(got, 3u << 20);
        close(fd);
    }
    // Never read: cut once the answer stops moving.
    {
        const int fd = connectRaw();
        const int small = 16 * 1024;
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        const std::string text = "GET /boxvault.data HTTP/1.1\r\nHost: x\r\n\r\n";
        (void)send(fd, text.data(), text.size(), MSG_NOSIGNAL);
        bool closed = false;
        // Waits up to 5 s. The front is asked for its open connections because this client does
        // not read and so would not notice the close.
        for (int i = 0; i < 100 && !closed; ++i) {
            std::this_thread::sleep_for(50ms);
            closed = front->OpenConnections() == 0;
        }
        EXPECT_TRUE(closed);
        // The count of connections is also zero when one ended for another reason; this shows that
        // the deadline cut it.
        EXPECT_GE(front->DeadlineCuts(), 1u);
        // Closed only after the checks, so that the client's own close cannot be what ended the
        // connection.
        close(fd);
    }
}

} // namespace
