// Readers for the pack's file formats, written independently of the generator so that the tests check
// the files themselves: PNG header and chunks, Apple XML plist sheets, BMFont text files, RIFF WAVE and
// MPEG audio frame headers.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace packtest {

std::optional<std::string> readFile(const std::string& path);

struct PngInfo {
    int width = 0, height = 0;
    std::vector<std::string> chunks; // chunk types in file order
};
std::optional<PngInfo> readPng(const std::string& path);

struct Rect {
    int x = 0, y = 0, w = 0, h = 0;
};

struct SheetFrame {
    Rect frame;
    std::string offset, sourceColorRect, sourceSize;
    bool rotated = true;
};

struct Sheet {
    int format = 0;
    int width = 0, height = 0; // metadata size
    std::string textureFileName;
    std::map<std::string, SheetFrame> frames;
};
// Parses a sheet plist; returns nothing (and a message) when it is not the expected structure.
std::optional<Sheet> readSheet(const std::string& path, std::string& error);

// "{{x,y},{w,h}}" and "{w,h}".
bool parseRect(const std::string& s, Rect& r);
bool parseSize(const std::string& s, int& w, int& h);

struct Glyph {
    int id = 0, x = 0, y = 0, width = 0, height = 0, xoffset = 0, yoffset = 0, xadvance = 0, page = -1;
};

struct BitmapFont {
    int lineHeight = 0, base = 0, scaleW = 0, scaleH = 0, pages = 0, count = -1;
    std::map<int, std::string> pageFiles;
    std::map<int, Glyph> glyphs;
    // Width and line height, in pixels, of a label of `text` (sum of advances).
    int textWidth(const std::string& text) const;
};
std::optional<BitmapFont> readBitmapFont(const std::string& path, std::string& error);

struct Wave {
    int format = 0, channels = 0, rate = 0, bits = 0;
    std::vector<short> samples;
};
std::optional<Wave> readWave(const std::string& path, std::string& error);

struct Mp3Info {
    int frames = 0, rate = 0, channels = 0;
    double seconds = 0;
    bool id3 = false;
};
// Walks the MPEG audio frames from the first sync to the end of the file.
std::optional<Mp3Info> readMp3(const std::string& path, std::string& error);

} // namespace packtest
