// boxvault-assetgen: builds the placeholder asset pack from the asset table.
//
//   boxvault-assetgen --table assets/frames.tsv --out <pack dir> --lame <lame> [--work <dir>]
//
// The same table and tools give the same bytes on every run.
#include "AssetTable.h"
#include "Draw.h"
#include "FontFace.h"
#include "FontGen.h"
#include "Output.h"
#include "ShelfPacker.h"
#include "SoundGen.h"

#include <algorithm>
#include <cairo.h>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace assetgen;

namespace {

// Passed to shelfPack along with the size limit; the font generator does not receive it from here.
constexpr int kSheetPadding = 2;
// Largest width and height a sheet may have. buildSheet reports an error when the frames do not
// fit, and does not start a second sheet.
constexpr int kMaxSheetSide = 2048;

// Keeps what follows the last slash: "a/b.png" gives "b.png", and a name with no slash comes back
// whole. The plist is written beside its PNG, so the bare file name is enough to find the texture.
std::string baseName(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Needs items whose x and y shelfPack has already set. A 32 by 16 picture placed at 10,4 gets the
// frame {{10,4},{32,16}}. The offset is zero, rotated is false and the source size equals the
// frame size, because pictures are packed whole and upright.
std::string plistFor(const std::vector<PackItem>& items, const PackResult& pr, const std::string& texture) {
    // Frames in name order, so the file does not depend on the packing order.
    std::vector<const PackItem*> sorted;
    for (const auto& it : items)
        sorted.push_back(&it);
    // Sorts pointers, so the caller's vector keeps its order and no item is copied.
    std::sort(sorted.begin(), sorted.end(),
              [](const PackItem* a, const PackItem* b) { return a->name < b->name; });
    std::ostringstream o;
    o << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      << "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
         "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
      << "<plist version=\"1.0\">\n<dict>\n    <key>frames</key>\n    <dict>\n";
    for (const PackItem* it : sorted) {
        o << "        <key>" << it->name << "</key>\n        <dict>\n"
          << "            <key>frame</key>\n            <string>{{" << it->x << "," << it->y << "},{" << it->w
          << "," << it->h << "}}</string>\n"
          << "            <key>offset</key>\n            <string>{0,0}</string>\n"
          << "            <key>rotated</key>\n            <false/>\n"
          << "            <key>sourceColorRect</key>\n            <string>{{0,0},{" << it->w << "," << it->h
          << "}}</string>\n"
          << "            <key>sourceSize</key>\n            <string>{" << it->w << "," << it->h
          << "}</string>\n"
          << "        </dict>\n";
    }
    o << "    </dict>\n    <key>metadata</key>\n    <dict>\n"
      << "        <key>format</key>\n        <integer>2</integer>\n"
      << "        <key>size</key>\n        <string>{" << pr.width << "," << pr.height << "}</string>\n"
      << "        <key>textureFileName</key>\n        <string>" << texture << "</string>\n"
      << "    </dict>\n</dict>\n</plist>\n";
    return o.str();
}

// Renders the frame rows of one sheet, packs them, paints them onto one texture and writes the PNG
// and the plist. The pictures map owns the rendered surfaces until the end, so failures set ok and
// fall through to the cleanup instead of returning early.
bool buildSheet(const Table& table, const std::string& sheet, const FontFace& font, const std::string& outDir,
                std::string& error) {
    std::vector<PackItem> items;
    std::map<std::string, cairo_surface_t*> pictures;
    bool ok = true;
    for (const Row* r : table.ofKind("frame")) {
        if (r->sheet != sheet)
            continue;
        cairo_surface_t* s = renderPicture(*r, font, error);
        if (!s) {
            error = "frame " + r->name + " (line " + std::to_string(r->line) + "): " + error;
            ok = false;
            break;
        }
        // Keyed by name, so a picture is still found for its item whatever order the packer leaves
        // the items in. Frame names therefore have to be unique within a sheet.
        pictures[r->name] = s;
        items.push_back(PackItem{r->name, r->pixelW(), r->pixelH()});
    }
    PackResult pr;
    if (ok && !shelfPack(items, kSheetPadding, kMaxSheetSide, pr)) {
        error = "sheet " + sheet + " does not fit " + std::to_string(kMaxSheetSide) + " x " +
                std::to_string(kMaxSheetSide);
        ok = false;
    }
    if (ok) {
        cairo_surface_t* tex = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, pr.width, pr.height);
        cairo_t* cr = cairo_create(tex);
        // SOURCE replaces pixels, alpha included, instead of blending, so half-transparent edges
        // reach the sheet unchanged.
        cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
        for (const auto& it : items) {
            // An empty picture has nothing to paint, but its item stays in the list and so still
            // gets a plist entry.
            if (it.w == 0 || it.h == 0)
                continue;
            // Puts the picture's top left corner at the item's place. The rectangle then limits
            // the fill to that frame: with SOURCE, painting the whole surface would clear the
            // frames drawn before.
            cairo_set_source_surface(cr, pictures[it.name], it.x, it.y);
            cairo_rectangle(cr, it.x, it.y, it.w, it.h);
            cairo_fill(cr);
        }
        cairo_destroy(cr);
        // Completes pending drawing, so that the pixels are up to date when the PNG is written.
        cairo_surface_flush(tex);
        const std::string png = sheet + ".png";
        // The && keeps the order: the plist is written only once its texture has been, so a failed
        // PNG does not leave a new plist pointing at it.
        ok = writePngAtomic(outDir + "/" + png, tex, error) &&
             writeFileAtomic(outDir + "/" + sheet + ".plist", plistFor(items, pr, baseName(png)), error);
        cairo_surface_destroy(tex);
        if (ok)
            std::printf("assetgen: %-40s %4d x %-4d %3zu frames\n", png.c_str(), pr.width, pr.height,
                        items.size());
    }
    for (auto& [name, s] : pictures)
        cairo_surface_destroy(s);
    return ok;
}

bool writeFontMap(const Table& table, const std::string& outDir, std::string& error) {
    // The system fonts the game names, mapped to the font files copied into the pack: the desktop
    // backend reads this instead of guessing. Columns: game font name, file, fallback file.
    std::ostringstream o;
    o << "# system font\tfile\tfallback (for glyphs the file lacks)\n";
    // A row without a fallback gets "-", so each line keeps its three columns.
    for (const Row* r : table.ofKind("sysfont"))
        o << r->name << "\t" << r->arg("file") << "\t" << r->arg("fallback", "-") << "\n";
    return writeFileAtomic(outDir + "/Fonts/fontmap.tsv", o.str(), error);
}

int usage() {
    std::fprintf(stderr,
                 "usage: boxvault-assetgen --table <frames.tsv> --out <dir> --lame <lame> [--work <dir>]\n");
    return 2;
}

// Returns 2 for a wrong command line, 1 for a failed build and 0 for success. Once the directories
// exist, the steps share ok and error: the first failure stops the remaining steps and keeps its
// message, while the cleanup at the end still runs.
int run(int argc, char** argv) {
    std::string tablePath, outDir, lame, workDir;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // Takes the argument after the flag and moves i past it. It returns false when the flag is
        // the last word, which ends in the usage text.
        auto value = [&](std::string& dst) {
            if (i + 1 >= argc)
                return false;
            dst = argv[++i];
            return true;
        };
        bool ok = (a == "--table" && value(tablePath)) || (a == "--out" && value(outDir)) ||
                  (a == "--lame" && value(lame)) || (a == "--work" && value(workDir));
        if (!ok)
            return usage();
    }
    if (tablePath.empty() || outDir.empty() || lame.empty())
        return usage();
    // With --out pack the default is pack.work, beside the pack and not inside it, so temporary
    // files stay out of the result.
    if (workDir.empty())
        workDir = outDir + ".work";
    auto start = std::chrono::steady_clock::now();

    Table table;
    std::string error;
    if (!Table::load(tablePath, table, error)) {
        std::fprintf(stderr, "assetgen: %s\n", error.c_str());
        return 1;
    }
    // This one face is handed to the sheets, the pictures and the bitmap fonts alike, so neither
    // zero nor two rows would give a clear choice.
    auto fontRows = table.ofKind("labelfont");
    if (fontRows.size() != 1) {
        std::fprintf(stderr, "assetgen: the table needs exactly one labelfont row\n");
        return 1;
    }
    std::error_code ec;
    fs::create_directories(outDir, ec);
    fs::create_directories(workDir, ec);
    if (ec) {
        std::fprintf(stderr, "assetgen: cannot create %s: %s\n", workDir.c_str(), ec.message().c_str());
        return 1;
    }

    bool ok = true;
    {
        // Lives in its own block so that it is destroyed before cairo_debug_reset_static_data
        // below, which must not run while cairo objects are still in use.
        FontFace font;
        ok = font.open(fontRows[0]->arg("src"), error);
        for (const auto& sheet : table.sheets()) {
            if (!ok)
                break;
            ok = buildSheet(table, sheet, font, outDir, error);
        }
        for (const Row* r : table.ofKind("picture")) {
            if (!ok)
                break;
            cairo_surface_t* s = renderPicture(*r, font, error);
            ok = s && writePngAtomic(outDir + "/" + r->name, s, error);
            if (s)
                cairo_surface_destroy(s);
            // Adds the row's name and table line in front, so the message leads back to the row to
            // edit.
            if (!ok)
                error = r->name + " (line " + std::to_string(r->line) + "): " + error;
        }
        for (const Row* r : table.ofKind("font")) {
            if (!ok)
                break;
            ok = generateBitmapFont(*r, font, outDir, error);
            if (!ok)
                error = r->name + ": " + error;
        }
    }
    for (const Row* r : table.ofKind("sound")) {
        if (!ok)
            break;
        ok = generateSound(*r, outDir, workDir, lame, error);
        if (!ok)
            error = r->name + ": " + error;
    }
    for (const Row* r : table.ofKind("copy")) {
        if (!ok)
            break;
        std::string bytes;
        // readFile gives no error text, so the message is made here from the source path and the
        // target name.
        ok = readFile(r->arg("src"), bytes);
        if (!ok)
            error = "cannot read " + r->arg("src") + " for " + r->name;
        else
            ok = writeFileAtomic(outDir + "/" + r->name, bytes, error);
    }
    // Comes last, after the copy rows, so the map is written only when everything before it has
    // succeeded.
    if (ok)
        ok = writeFontMap(table, outDir, error);
    // Runs after success and failure alike. ec is not looked at again, so a directory that cannot
    // be removed does not fail the build.
    fs::remove_all(workDir, ec);
    // Drop cairo's caches (font faces included) so that leak checkers see a clean exit.
    cairo_debug_reset_static_data();
    if (!ok) {
        std::fprintf(stderr, "assetgen: %s\n", error.c_str());
        return 1;
    }
    double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("assetgen: pack written to %s in %.2f s\n", outDir.c_str(), secs);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    return run(argc, argv);
}
