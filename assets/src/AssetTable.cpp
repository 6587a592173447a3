/*
 * Turns the text of a tab-separated asset table into checked rows and answers lookups on them.
 * load reads the whole file and hands it to parse, which splits and validates one line at a time
 * and appends accepted rows to Table::rows. The first bad line ends the parse with a message that
 * carries its number. ofKind and frame return pointers into that vector, so rows must not change
 * while such pointers are in use.
 */
#include "AssetTable.h"

#include <cmath>
#include <fstream>
#include <set>
#include <sstream>

namespace assetgen {

// Empty parts are kept, unlike in splitTabs: "a;;b" gives "a", "" and "b", and a trailing
// separator adds a last empty part.
std::vector<std::string> split(const std::string& s, char sep) {
    std::vector<std::string> out;
    std::string cur;
    for (char c : s) {
        if (c == sep) {
            out.push_back(cur);
            cur.clear();
        } else {
            cur.push_back(c);
        }
    }
    out.push_back(cur);
    return out;
}

namespace {

std::vector<std::string> splitTabs(const std::string& line) {
    // Runs of tabs count as one separator so that columns can be aligned by hand.
    std::vector<std::string> out;
    std::string cur;
    // True once the current field has a character. Leading, trailing and repeated tabs therefore
    // add no field, and an empty cell cannot be written; the table uses "-" for it.
    bool inField = false;
    for (char c : line) {
        if (c == '\t') {
            if (inField) {
                out.push_back(cur);
                cur.clear();
                inField = false;
            }
        } else {
            cur.push_back(c);
            inField = true;
        }
    }
    if (inField)
        out.push_back(cur);
    return out;
}

// "-" counts as 0. The whole text must be a finite, non-negative number: "12px" fails because stod
// uses 2 of its 4 characters.
bool parseNumber(const std::string& s, double& v) {
    if (s == "-") {
        v = 0;
        return true;
    }
    try {
        size_t used = 0;
        v = std::stod(s, &used);
        return used == s.size() && std::isfinite(v) && v >= 0;
    } catch (...) {
        return false;
    }
}

const std::set<std::string> kKinds = {"frame", "picture", "font", "sound", "copy", "sysfont", "labelfont"};

} // namespace

std::string Row::arg(const std::string& key, const std::string& def) const {
    auto it = args.find(key);
    return it == args.end() ? def : it->second;
}

// More lenient than parseNumber: negatives pass and "12px" gives 12. A missing key, or text that
// does not start with a number, gives def.
double Row::num(const std::string& key, double def) const {
    auto it = args.find(key);
    if (it == args.end())
        return def;
    try {
        return std::stod(it->second);
    } catch (...) {
        return def;
    }
}

// Rounds to the nearest pixel, halves upwards for these sizes: 10.25 points are 20.5 pixels and
// become 21.
int Row::pixelW() const {
    return static_cast<int>(std::lround(w * kPixelsPerPoint));
}
int Row::pixelH() const {
    return static_cast<int>(std::lround(h * kPixelsPerPoint));
}

bool Table::load(const std::string& path, Table& out, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot read " + path;
        return false;
    }
    std::stringstream ss;
    ss << in.rdbuf();
    return parse(ss.str(), out, error);
}

bool Table::parse(const std::string& text, Table& out, std::string& error) {
    // Old rows are dropped first; after a failure the rows accepted before the bad line are still
    // in out.
    out.rows.clear();
    std::istringstream in(text);
    std::string line;
    int lineNo = 0;
    std::set<std::string> seen;
    while (std::getline(in, line)) {
        ++lineNo;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        size_t first = line.find_first_not_of(" \t");
        if (first == std::string::npos || line[first] == '#')
            continue;
        auto f = splitTabs(line);
        auto fail = [&](const std::string& why) {
            error = "table line " + std::to_string(lineNo) + ": " + why;
            return false;
        };
        if (f.size() != 10)
            return fail("expected 10 tab-separated columns, found " + std::to_string(f.size()));
        Row r;
        r.line = lineNo;
        r.kind = f[0];
        r.name = f[1];
        r.sheet = f[2];
        if (!kKinds.count(r.kind))
            return fail("unknown kind '" + r.kind + "'");
        if (!parseNumber(f[3], r.w) || !parseNumber(f[4], r.h))
            return fail("bad size '" + f[3] + "' x '" + f[4] + "'");
        r.style = f[5];
        r.fill = f[6];
        r.stroke = f[7];
        r.text = f[8];
        if (f[9] != "-") {
            // Arguments are separated by white space, so a value cannot contain a space. The first
            // '=' splits, so "k=a=b" has the value "a=b", and a repeated key keeps its last value.
            std::istringstream as(f[9]);
            std::string kv;
            while (as >> kv) {
                size_t eq = kv.find('=');
                if (eq == std::string::npos || eq == 0)
                    return fail("argument '" + kv + "' is not key=value");
                r.args[kv.substr(0, eq)] = kv.substr(eq + 1);
            }
        }
        if (r.kind == "frame") {
            if (r.sheet == "-" || r.sheet.empty())
                return fail("frame '" + r.name + "' has no sheet");
            // The limit is in pixels, so a frame may measure at most 1024 points a side.
            if (r.pixelW() > 2048 || r.pixelH() > 2048)
                return fail("frame '" + r.name + "' larger than a 2048 x 2048 sheet");
        } else if (r.sheet != "-") {
            return fail("only frames name a sheet");
        }
        if (r.kind == "picture" && (r.w <= 0 || r.h <= 0))
            return fail("picture '" + r.name + "' needs a size");
        // Frame names are looked up globally by the game, so a name lives in one sheet only; files are
        // unique by path.
        std::string key = (r.kind == "frame" ? "frame:" : "file:") + r.name;
        if (r.kind == "sysfont")
            key = "sysfont:" + r.name;
        // The name is left out of this key, so a second labelfont row is a duplicate whatever it
        // is called.
        if (r.kind == "labelfont")
            key = "labelfont";
        if (!seen.insert(key).second)
            return fail("duplicate entry '" + r.name + "'");
        if (r.kind != "frame" && r.kind != "sysfont" && r.kind != "labelfont") {
            if (r.name.empty() || r.name[0] == '/' || r.name.find("..") != std::string::npos)
                return fail("path '" + r.name + "' must stay inside the pack");
        }
        out.rows.push_back(std::move(r));
    }
    return true;
}

std::vector<const Row*> Table::ofKind(const std::string& kind) const {
    std::vector<const Row*> out;
    for (const auto& r : rows)
        if (r.kind == kind)
            out.push_back(&r);
    return out;
}

std::vector<std::string> Table::sheets() const {
    std::vector<std::string> out;
    std::set<std::string> seen;
    for (const auto& r : rows)
        if (r.kind == "frame" && seen.insert(r.sheet).second)
            out.push_back(r.sheet);
    return out;
}

const Row* Table::frame(const std::string& name) const {
    for (const auto& r : rows)
        if (r.kind == "frame" && r.name == name)
            return &r;
    return nullptr;
}

} // namespace assetgen
