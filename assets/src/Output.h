// Writing pack files: parent folders are created and every file is written under a temporary name and
// renamed into place, so an interrupted run never leaves a half-written file that looks complete.
#pragma once

#include <cairo.h>
#include <string>

namespace assetgen {

bool writeFileAtomic(const std::string& path, const std::string& bytes, std::string& error);
bool writePngAtomic(const std::string& path, cairo_surface_t* surface, std::string& error);
bool readFile(const std::string& path, std::string& bytes);

} // namespace assetgen
