/*
 * Both writers follow one path: prepare makes the parent folder, the content goes to the target
 * name plus .tmp, and commit renames that file to its final name. A failed step returns false with
 * a message in error, while readFile reports failure through its result alone.
 */
#include "Output.h"

#include <filesystem>
#include <fstream>
#include <sstream>

namespace assetgen {

namespace fs = std::filesystem;

namespace {
bool prepare(const std::string& path, std::string& error) {
    std::error_code ec;
    fs::path parent = fs::path(path).parent_path();
    // A bare file name has an empty parent, which create_directories would reject; skipping it
    // leaves ec clear.
    if (!parent.empty())
        fs::create_directories(parent, ec);
    if (ec) {
        error = "cannot create " + parent.string() + ": " + ec.message();
        return false;
    }
    return true;
}

bool commit(const std::string& tmp, const std::string& path, std::string& error) {
    std::error_code ec;
    fs::rename(tmp, path, ec);
    if (ec) {
        // After a failed rename the temporary file would otherwise stay behind.
        fs::remove(tmp, ec);
        error = "cannot write " + path;
        return false;
    }
    return true;
}
} // namespace

bool writeFileAtomic(const std::string& path, const std::string& bytes, std::string& error) {
    if (!prepare(path, error))
        return false;
    std::string tmp = path + ".tmp";
    {
        // The inner block closes the stream before commit renames the file.
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!out) {
            error = "cannot write " + tmp;
            return false;
        }
    }
    return commit(tmp, path, error);
}

bool writePngAtomic(const std::string& path, cairo_surface_t* surface, std::string& error) {
    if (!prepare(path, error))
        return false;
    std::string tmp = path + ".tmp";
    cairo_status_t st = cairo_surface_write_to_png(surface, tmp.c_str());
    if (st != CAIRO_STATUS_SUCCESS) {
        error = "cannot write " + path + ": " + cairo_status_to_string(st);
        return false;
    }
    return commit(tmp, path, error);
}

bool readFile(const std::string& path, std::string& bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::stringstream ss;
    // An empty file still returns true, with bytes left empty.
    ss << in.rdbuf();
    bytes = ss.str();
    return true;
}

} // namespace assetgen
