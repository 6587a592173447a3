#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace rankd {

// The files of a directory (the game's web build) for GET and HEAD, found safely: only regular files
// below the directory, reached without following a symbolic link below it (the directory itself may be
// one) and without "." or ".." segments, hidden names, encoded slashes, backslashes, NUL or other
// control characters. "/" is index.html; no other directory is served, and none is listed.
class WebRoot {
  public:
    // false (and why) when dir is not a directory that can be opened.
    bool Open(const std::string& dir, std::string& error);
    bool IsOpen() const { return !m_dir.empty(); }

    struct File {
        int status = 404;         // 200, 304 or 404
        int fd = -1;              // 200: the open file, for the caller to close
        uint64_t size = 0;        // 200 and 304: its size
        std::string type;         // Content-Type
        std::string encoding;     // Content-Encoding ("br", "gzip"), empty for none
        std::string etag;         // 200 and 304
        std::string cacheControl; // 200 and 304
    };
    // The file for a request target as it came in the request line (percent-encoded, with any query).
    // A compressed sibling (NAME.br, NAME.gz) no older than the file itself is served in its place when
    // acceptEncoding takes it (brotli first at equal preference); ifNoneMatch holding the answer's ETag
    // gives 304. The header texts may be null.
    File Find(std::string_view target, const char* acceptEncoding, const char* ifNoneMatch) const;

    // The Content-Type of a file name.
    static const char* TypeOf(std::string_view name);
    // How much a client accepts a content coding ("br", "gzip"), 0 to 1000 (its q-value x 1000).
    static int Accepts(const char* acceptEncoding, std::string_view coding);

  private:
    std::string m_dir;
};

} // namespace rankd
