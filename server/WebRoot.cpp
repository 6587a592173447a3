/*
 * Turns the text of a request line into an open descriptor with its response headers, or a 404 or
 * 304 without one. Find is the path through the code: the target is split and decoded into checked
 * segments, the directories are opened one below the other, and the last name is opened along with
 * a compressed sibling the client accepts. Size, time and encoding of the file finally chosen then
 * make the entity tag that is compared with If-None-Match. Open has to succeed first, since Find
 * answers 404 while the stored directory is empty. No descriptor outlives a call except the one
 * returned with a 200.
 */
#include "WebRoot.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace rankd {

namespace {

// Bounds the directory opens one request can cause: at 16 segments, Find opens 15 directories
// below the root before the file.
constexpr size_t kMaxSegments = 16;
constexpr size_t kMaxSegmentBytes = 255;

int hexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// The parameter is unsigned so that bytes from 0x80 up, as in UTF-8 names, compare as large values
// and pass. With a signed char they would be negative and count as control characters.
bool unsafeByte(unsigned char b) {
    return b < 0x20 || b == 0x7f || b == '\\';
}

// The decoded segments of a request target's path, or false when it names nothing we serve.
bool splitTarget(std::string_view target, std::vector<std::string>& segments) {
    if (target.empty() || target[0] != '/') {
        return false; // "*", or an absolute URI
    }
    // npos is the largest size_t, so min picks whichever mark comes first, or the whole text when
    // there is neither: "/a.js?v=1#x" has them at 5 and 9 and leaves "/a.js". The leading '/' is
    // before both, so the remove_prefix below has a character to drop.
    target = target.substr(0, std::min(target.find('?'), target.find('#')));
    target.remove_prefix(1);
    if (target.empty()) {
        segments.push_back("index.html");
        return true;
    }
    size_t start = 0;
    for (;;) {
        const size_t end = target.find('/', start);
        const std::string_view raw =
            target.substr(start, end == std::string_view::npos ? target.npos : end - start);
        // Empty segments: "//" inside, or a trailing "/" (a directory).
        if (raw.empty() || segments.size() == kMaxSegments) {
            return false;
        }
        std::string segment;
        for (size_t i = 0; i < raw.size(); ++i) {
            unsigned char b = static_cast<unsigned char>(raw[i]);
            if (b == '%') {
                // Both digits must lie inside this segment; "%4" at its end gives -1 and is
                // refused. "%2e" becomes 2 * 16 + 14 = 46, a '.', which is why the test for a
                // leading dot runs on the decoded text.
                const int hi = i + 2 < raw.size() ? hexValue(raw[i + 1]) : -1;
                const int lo = i + 2 < raw.size() ? hexValue(raw[i + 2]) : -1;
                if (hi < 0 || lo < 0) {
                    return false;
                }
                b = static_cast<unsigned char>(hi * 16 + lo);
                i += 2;
                // A decoded '/' would let one segment span several directories, and a NUL would
                // cut the name short at c_str().
                if (b == 0 || b == '/') {
                    return false;
                }
            }
            if (unsafeByte(b)) {
                return false;
            }
            segment.push_back(static_cast<char>(b));
        }
        // ".", ".." and hidden names (".git", ".env").
        if (segment[0] == '.' || segment.size() > kMaxSegmentBytes) {
            return false;
        }
        segments.push_back(std::move(segment));
        if (end == std::string_view::npos) {
            return true;
        }
        // For "/a/" start now equals the length, so the next round sees an empty segment and
        // refuses the target.
        start = end + 1;
    }
}

// A regular file in dir, opened without following a symbolic link; -1 otherwise.
int openRegular(int dir, const std::string& name, struct stat& st) {
    // O_NOFOLLOW guards just the last component, so name must hold no '/', which splitTarget
    // ensures. O_NONBLOCK keeps the open from hanging on a FIFO that has no writer.
    const int fd = openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        return -1;
    }
    // Asking the descriptor rather than the path means the type, size and time belong to the very
    // file that was opened, even if the name is replaced meanwhile.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return -1;
    }
    return fd;
}

// The loop body runs before the test so that 0 gives "0" and not an empty string; 500 gives "1f4".
std::string hex(uint64_t v) {
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    do {
        out.insert(out.begin(), kHex[v & 15]);
        v >>= 4;
    } while (v != 0);
    return out;
}

// Size and modification time in nanoseconds stand for the content, so no file is read to make a
// tag. The suffix keeps the encodings apart even when two siblings have the same size and time.
std::string entityTag(const struct stat& st, const std::string& encoding) {
    const uint64_t mtime =
        static_cast<uint64_t>(st.st_mtim.tv_sec) * 1000000000u + static_cast<uint64_t>(st.st_mtim.tv_nsec);
    std::string tag = "\"";
    tag += hex(static_cast<uint64_t>(st.st_size));
    tag += '-';
    tag += hex(mtime);
    if (encoding == "br") {
        tag += "-br";
    } else if (encoding == "gzip") {
        tag += "-gz";
    }
    return tag + "\"";
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) {
        s.remove_prefix(1);
    }
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) {
        s.remove_suffix(1);
    }
    return s;
}

// If-None-Match names the tag (weak comparison, as for a GET), or is "*".
bool tagMatches(const char* ifNoneMatch, const std::string& tag) {
    if (ifNoneMatch == nullptr) {
        return false;
    }
    // Tags from entityTag contain no comma, so splitting the list at commas cannot cut one in two.
    std::string_view list(ifNoneMatch);
    while (!list.empty()) {
        const size_t comma = list.find(',');
        std::string_view item = trim(list.substr(0, comma));
        list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
        if (item == "*") {
            return true;
        }
        if (item.size() > 2 && item.substr(0, 2) == "W/") {
            item.remove_prefix(2);
        }
        if (item == tag) {
            return true;
        }
    }
    return false;
}

// A q-value ("1", "0.5", "0.125") x 1000, or -1 when it is not one.
int qValue(std::string_view text) {
    if (text.empty() || (text[0] != '0' && text[0] != '1')) {
        return -1;
    }
    int value = (text[0] - '0') * 1000;
    if (text.size() == 1) {
        return value;
    }
    // Five characters allow three decimals, so scale goes 100, 10, 1: "0.125" adds 100 + 20 + 5 =
    // 125. "1.5" reaches 1500 and is refused at the end.
    if (text[1] != '.' || text.size() > 5) {
        return -1;
    }
    int scale = 100;
    for (size_t i = 2; i < text.size(); ++i, scale /= 10) {
        if (text[i] < '0' || text[i] > '9') {
            return -1;
        }
        value += (text[i] - '0') * scale;
    }
    return value > 1000 ? -1 : value;
}

bool sameToken(std::string_view a, std::string_view b) {
    return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

} // namespace

// The descriptor is just a probe. Find opens the path anew for each request, so a directory put in
// its place later is picked up; on failure the earlier m_dir stays.
bool WebRoot::Open(const std::string& dir, std::string& error) {
    const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        error = dir + ": " + strerror(errno);
        return false;
    }
    close(fd);
    m_dir = dir;
    return true;
}

// A coding named in the list wins over "*" wherever either stands, so "*" is remembered and used
// after the whole list is read. With "gzip;q=0, *;q=0.5", gzip gets 0 and br gets 500.
int WebRoot::Accepts(const char* acceptEncoding, std::string_view coding) {
    if (acceptEncoding == nullptr) {
        return 0;
    }
    int star = -1;
    std::string_view list(acceptEncoding);
    while (!list.empty()) {
        const size_t comma = list.find(',');
        std::string_view item = list.substr(0, comma);
        list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
        const size_t semicolon = item.find(';');
        const std::string_view token = trim(item.substr(0, semicolon));
        int q = 1000;
        if (semicolon != std::string_view::npos) {
            const std::string_view param = trim(item.substr(semicolon + 1));
            q = param.size() > 2 && (param[0] == 'q' || param[0] == 'Q') && param[1] == '='
                    ? qValue(trim(param.substr(2)))
                    : -1;
            q = std::max(q, 0); // a parameter we cannot read does not make the coding acceptable
        }
        if (sameToken(token, coding) || (coding == "gzip" && sameToken(token, "x-gzip"))) {
            return q;
        }
        if (token == "*") {
            star = q;
        }
    }
    return std::max(star, 0);
}

const char* WebRoot::TypeOf(std::string_view name) {
    static const struct {
        const char* extension;
        const char* type;
    } types[] = {
        {".html", "text/html; charset=utf-8"},
        {".htm", "text/html; charset=utf-8"},
        {".js", "text/javascript; charset=utf-8"},
        {".mjs", "text/javascript; charset=utf-8"},
        {".wasm", "application/wasm"},
        {".data", "application/octet-stream"},
        {".css", "text/css; charset=utf-8"},
        {".json", "application/json"},
        {".map", "application/json"},
        {".webmanifest", "application/manifest+json"},
        {".txt", "text/plain; charset=utf-8"},
        {".png", "image/png"},
        {".jpg", "image/jpeg"},
        {".jpeg", "image/jpeg"},
        {".gif", "image/gif"},
        {".webp", "image/webp"},
        {".svg", "image/svg+xml"},
        {".ico", "image/x-icon"},
        {".ttf", "font/ttf"},
        {".otf", "font/otf"},
        {".woff", "font/woff"},
        {".woff2", "font/woff2"},
        {".wav", "audio/wav"},
        {".mp3", "audio/mpeg"},
        {".ogg", "audio/ogg"},
    };
    for (const auto& t : types) {
        const size_t n = strlen(t.extension);
        // The dot is part of each extension, so ".js" does not match "a.mjs" and the order of the
        // table does not matter. A name that is nothing but an extension does not match.
        if (name.size() > n && strncasecmp(name.data() + name.size() - n, t.extension, n) == 0) {
            return t.type;
        }
    }
    return "application/octet-stream";
}

WebRoot::File WebRoot::Find(std::string_view target, const char* acceptEncoding,
                            const char* ifNoneMatch) const {
    File file;
    std::vector<std::string> segments;
    if (m_dir.empty() || !splitTarget(target, segments)) {
        return file;
    }
    int dir = open(m_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (size_t i = 0; dir >= 0 && i + 1 < segments.size(); ++i) {
        // One directory is opened at a time because O_NOFOLLOW would not notice a link in the
        // middle of a longer path. The parent is closed whether or not this open worked, and a
        // failure ends the loop with dir at -1.
        const int next = openat(dir, segments[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        close(dir);
        dir = next;
    }
    if (dir < 0) {
        return file;
    }
    const std::string& name = segments.back();
    struct stat st {};
    int fd = openRegular(dir, name, st);
    // Siblings are looked for only beside an existing plain file: "app.js.gz" alone does not
    // answer "/app.js".
    if (fd >= 0) {
        const int br = Accepts(acceptEncoding, "br");
        const int gzip = Accepts(acceptEncoding, "gzip");
        const struct {
            const char* coding;
            const char* suffix;
            int q;
        } order[] = {{"br", ".br", br}, {"gzip", ".gz", gzip}};
        // The less preferred coding is still tried when the first has no usable sibling: br at 500
        // and gzip at 1000 tries ".gz", then ".br".
        const bool gzipFirst = gzip > br;
        for (int k = 0; k < 2; ++k) {
            const auto& c = order[gzipFirst ? 1 - k : k];
            if (c.q <= 0) {
                continue;
            }
            // Kept apart from st, so a rejected sibling leaves the plain file's size and time
            // untouched.
            struct stat packed {};
            const int packedFd = openRegular(dir, name + c.suffix, packed);
            if (packedFd < 0) {
                continue;
            }
            // A sibling older than the file is left from an earlier build.
            if (packed.st_mtim.tv_sec < st.st_mtim.tv_sec ||
                (packed.st_mtim.tv_sec == st.st_mtim.tv_sec && packed.st_mtim.tv_nsec < st.st_mtim.tv_nsec)) {
                close(packedFd);
                continue;
            }
            // Descriptor and stat change together; the size and tag below must describe the bytes
            // that will be sent.
            close(fd);
            fd = packedFd;
            st = packed;
            file.encoding = c.coding;
            break;
        }
    }
    close(dir);
    if (fd < 0) {
        return file;
    }
    // The type comes from the requested name, since "app.js.br" would give
    // application/octet-stream.
    file.type = TypeOf(name);
    file.etag = entityTag(st, file.encoding);
    // The build's names carry no hash of their content, so a browser keeps its copy but asks each time
    // (with If-None-Match); an unchanged file costs a 304.
    file.cacheControl = "no-cache";
    file.size = static_cast<uint64_t>(st.st_size);
    if (tagMatches(ifNoneMatch, file.etag)) {
        // file.fd is still -1 here, so a 304 leaves the caller nothing to close.
        close(fd);
        file.status = 304;
        return file;
    }
    file.status = 200;
    file.fd = fd;
    return file;
}

} // namespace rankd
