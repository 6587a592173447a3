// The asset table: one row per generated sheet frame, single picture, bitmap font, sound, copied file
// and system-font mapping. The generator and the pack tests both read it, so it stays the one source of
// truth for what the pack holds.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace assetgen {

struct Row {
    int line = 0;        // line number in the table, for messages
    std::string kind;    // frame, picture, font, sound, copy, sysfont, labelfont
    std::string name;    // frame name, or the path inside the pack
    std::string sheet;   // frame: sheet path without extension ("Image/game/game1@2x"); else "-"
    double w = 0, h = 0; // size in design points (frames and pictures)
    std::string style;   // how it is drawn / synthesised
    std::string fill;    // main colour "#rrggbb[aa]" or "-"
    std::string stroke;  // outline colour or "-"
    std::string text;    // text items drawn on the picture, or "-"
    std::map<std::string, std::string> args;

    bool has(const std::string& key) const { return args.count(key) != 0; }
    std::string arg(const std::string& key, const std::string& def = "") const;
    double num(const std::string& key, double def = 0) const;
    // Pixel size at the pack's density of 2 pixels per point.
    int pixelW() const;
    int pixelH() const;
};

struct Table {
    std::vector<Row> rows;

    // Parses the table; returns false with a message naming the line on any malformed row.
    static bool load(const std::string& path, Table& out, std::string& error);
    static bool parse(const std::string& text, Table& out, std::string& error);

    std::vector<const Row*> ofKind(const std::string& kind) const;
    // Distinct sheet paths in first-appearance order.
    std::vector<std::string> sheets() const;
    const Row* frame(const std::string& name) const;
};

// The parts of a table cell between separators (";" between items, "," inside one, ...); an empty
// cell gives one empty part.
std::vector<std::string> split(const std::string& s, char sep);

// Pixels per design point of every texture in the pack (the game runs with a content scale of 2).
constexpr int kPixelsPerPoint = 2;

} // namespace assetgen
