/*
 * Draws one table row as a picture with cairo. renderPicture looks up the row's style, lets that
 * function paint the background on a canvas measured in design points, then adds the overlays and
 * last the text, so later stages cover earlier ones. The stages share a Ctx with the colours, the
 * size, a text offset set by the style and an error string. Once that string is filled the
 * following stages are skipped, and the caller gets the message and a null surface.
 */
#include "Draw.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <sstream>
#include <vector>

namespace assetgen {

namespace {

constexpr double kPi = 3.14159265358979323846;
// The default outline colour, for rows without a stroke and for text without an outline colour of
// its own.
const Rgba kInk{0x1e / 255.0, 0x1e / 255.0, 0x28 / 255.0, 1};
const Rgba kWhite{1, 1, 1, 1};

struct Box {
    double x = 0, y = 0, w = 0, h = 0;
};

void setColour(cairo_t* cr, const Rgba& c) {
    cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a);
}

// Alpha is left alone. With k = 1.35 a channel of 0.6 becomes 0.6 + 0.4 * 0.35 = 0.74; from k = 2
// upwards the result is white, because t stops at 1.
Rgba shade(const Rgba& c, double k) {
    // k < 1 darkens towards black, k > 1 lightens towards white.
    Rgba o = c;
    if (k <= 1) {
        o.r *= k;
        o.g *= k;
        o.b *= k;
    } else {
        double t = std::min(k - 1, 1.0);
        o.r += (1 - o.r) * t;
        o.g += (1 - o.g) * t;
        o.b += (1 - o.b) * t;
    }
    return o;
}

void roundRect(cairo_t* cr, double x, double y, double w, double h, double r) {
    // Holds the radius between 0 and half the shorter side so that the corners cannot overlap: a
    // 20 x 8 box asked for a radius of 6 gets 4.
    r = std::max(0.0, std::min(r, std::min(w, h) / 2));
    // Starts without a current point; otherwise cairo_arc would draw a line from the end of an
    // earlier path to the first corner. The arcs then link themselves with straight sides.
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + w - r, y + r, r, -kPi / 2, 0);
    cairo_arc(cr, x + w - r, y + h - r, r, 0, kPi / 2);
    cairo_arc(cr, x + r, y + h - r, r, kPi / 2, kPi);
    cairo_arc(cr, x + r, y + r, r, kPi, 3 * kPi / 2);
    cairo_close_path(cr);
}

// Uses up the current path. The stroke is centred on the path, so half of lw falls outside it;
// callers inset their shapes by lw / 2 to keep the outline on the canvas. A width of 0 means no
// outline.
void fillStroke(cairo_t* cr, const Rgba& fill, const Rgba& line, double lw) {
    setColour(cr, fill);
    if (lw > 0) {
        cairo_fill_preserve(cr);
        cairo_set_line_width(cr, lw);
        setColour(cr, line);
        cairo_stroke(cr);
    } else {
        cairo_fill(cr);
    }
}

// Accepts negative numbers, which overlay and text positions may need. v can already be changed
// when the result is false, as "12px" stores 12 before the length check fails.
bool toNum(const std::string& s, double& v) {
    try {
        size_t used = 0;
        v = std::stod(s, &used);
        return used == s.size();
    } catch (...) {
        return false;
    }
}

// Everything a style needs: the row, its colours and the canvas size in points.
struct Ctx {
    cairo_t* cr;
    const Row& row;
    const FontFace& font;
    double W, H;
    Rgba fill, line;
    // Empty while all is well. The drawing functions cannot return a failure, so they leave the
    // message here and renderPicture tests it between stages.
    std::string error;
    double textDy = 0; // styles with a raised face move their text onto it

    double num(const char* key, double def) const { return row.num(key, def); }
    // A missing key or "-" gives def. A malformed value only records the error and drawing carries
    // on, since renderPicture throws the whole picture away afterwards.
    Rgba colour(const char* key, const Rgba& def) {
        Rgba c;
        if (!parseColour(row.arg(key, "-"), c, def))
            error = std::string("bad colour in ") + key;
        return c;
    }
};

// ---------------------------------------------------------------------------------------------------
// Text

struct TextItem {
    Box box;
    double size = 0; // 0: fit the box
    // When a flag is false, drawTextItem takes the colour from the row's `tc` or `tl` argument
    // instead.
    bool hasColour = false;
    Rgba colour;
    bool hasOutline = false;
    Rgba outline;
    bool noOutline = false;
    char align = 'C';
    std::string text;
};

// Items are separated by ';' and may start with a bracket of box and options.
// "[2,4,60,20,L,12,#ff0000]Go" puts a red, left-aligned "Go" of at most size 12 into a 60 x 20 box
// at (2, 4).
bool parseTextItems(const Ctx& c, std::vector<TextItem>& out, std::string& error) {
    out.clear();
    if (c.row.text == "-" || c.row.text.empty())
        return true;
    for (const std::string& raw : split(c.row.text, ';')) {
        TextItem it;
        // Without a bracket the text gets the whole picture less a margin of 8% of the shorter
        // side: a 100 x 50 picture has a margin of 4 and a box of 92 x 42.
        double margin = std::min(c.W, c.H) * 0.08;
        it.box = {margin, margin, c.W - 2 * margin, c.H - 2 * margin};
        std::string s = raw;
        if (!s.empty() && s[0] == '[') {
            size_t close = s.find(']');
            if (close == std::string::npos) {
                error = "text item without ']'";
                return false;
            }
            auto parts = split(s.substr(1, close - 1), ',');
            if (parts.size() < 4) {
                error = "text box needs x,y,w,h";
                return false;
            }
            double v[4];
            for (int i = 0; i < 4; ++i)
                if (!toNum(parts[i], v[i])) {
                    error = "bad text box number '" + parts[i] + "'";
                    return false;
                }
            it.box = {v[0], v[1], v[2], v[3]};
            // Options may come in any order because each is recognised by its form; letters and
            // colours are tested first and whatever is left must be a number, the font size.
            for (size_t i = 4; i < parts.size(); ++i) {
                const std::string& p = parts[i];
                double n;
                if (p == "L" || p == "R" || p == "C") {
                    it.align = p[0];
                } else if (p == "n") {
                    it.noOutline = true;
                } else if (!p.empty() && p[0] == '#') {
                    it.hasColour = parseColour(p, it.colour);
                } else if (p.size() > 1 && p[0] == 'o' && p[1] == '#') {
                    it.hasOutline = parseColour(p.substr(1), it.outline);
                } else if (toNum(p, n)) {
                    it.size = n;
                } else {
                    error = "bad text option '" + p + "'";
                    return false;
                }
            }
            s = s.substr(close + 1);
        }
        it.text = s;
        out.push_back(it);
    }
    return true;
}

void textPathLine(cairo_t* cr, const std::string& line, double x, double y) {
    cairo_move_to(cr, x, y);
    cairo_text_path(cr, line.c_str());
}

// Finds a size that fits, centres the block of lines in the box, then draws line by line, outline
// first. '|' in the text separates the lines.
void drawTextItem(Ctx& c, const TextItem& it) {
    cairo_t* cr = c.cr;
    cairo_save(cr);
    cairo_set_font_face(cr, c.font.face());
    cairo_font_options_t* opt = FontFace::options();
    cairo_set_font_options(cr, opt);
    // cairo_set_font_options copies the values, so the object can be released straight away.
    cairo_font_options_destroy(opt);
    std::vector<std::string> lines = split(it.text, '|');
    const double pitchK = 1.18;
    // A size given in the item is only an upper limit, since the loop below shrinks it too.
    // Otherwise the box height decides: two lines in 47.2 points start at 47.2 / (2 * 1.18) = 20.
    double size = it.size > 0 ? it.size : it.box.h / (lines.size() * pitchK);
    // Shrink until every line fits the box width and the block fits its height.
    for (int iter = 0; iter < 40; ++iter) {
        cairo_set_font_size(cr, size);
        double maxW = 0;
        for (const auto& l : lines) {
            cairo_text_extents_t e;
            cairo_text_extents(cr, l.c_str(), &e);
            maxW = std::max(maxW, e.x_advance);
        }
        // The block runs from the top of the first line's capitals to the last baseline. 0.73 of
        // the size stands in for the capital height here; the measured height is used once the
        // size is settled.
        double blockH = size * (0.73 + pitchK * (lines.size() - 1));
        if (maxW <= it.box.w + 1e-6 && blockH <= it.box.h + 1e-6)
            break;
        // Forty steps of 5% end at about 13% of the starting size, so a text that still does not
        // fit is drawn at that size rather than looping on.
        size *= 0.95;
    }
    // Needed when the loop runs out: its last step reduces the size after it was last set on the
    // context.
    cairo_set_font_size(cr, size);
    cairo_text_extents_t capE;
    cairo_text_extents(cr, "H", &capE);
    // y grows downwards in cairo, so the bearing of a letter that stands on the baseline is
    // negative.
    double capH = -capE.y_bearing;
    double pitch = size * pitchK;
    double blockH = capH + pitch * (lines.size() - 1);
    // Centres the block on the capitals: in a box 30 high at y = 0, one line with capitals of 10
    // has its baseline at (30 - 10) / 2 + 10 = 20. textDy then moves it along with a raised or
    // pressed face.
    double baseline = it.box.y + c.textDy + (it.box.h - blockH) / 2 + capH;
    Rgba col = it.hasColour ? it.colour : c.colour("tc", kWhite);
    Rgba out = it.hasOutline ? it.outline : c.colour("tl", kInk);
    // The visible outline is 12% of the final size unless `tlw` says otherwise, and never thinner
    // than 0.8 points when drawn: size 10 gives 1.2.
    double olw = it.noOutline || c.row.arg("tl") == "none" ? 0 : std::max(0.8, size * c.num("tlw", 0.12));
    for (const auto& l : lines) {
        cairo_text_extents_t e;
        cairo_text_extents(cr, l.c_str(), &e);
        double x;
        if (it.align == 'L')
            x = it.box.x;
        else if (it.align == 'R')
            x = it.box.x + it.box.w - e.x_advance;
        else
            x = it.box.x + (it.box.w - e.x_advance) / 2;
        if (olw > 0) {
            cairo_new_path(cr);
            textPathLine(cr, l, x, baseline);
            cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
            // Half of the stroke lies inside the letters and is covered by the fill that follows,
            // so doubling the width leaves olw visible outside.
            cairo_set_line_width(cr, olw * 2);
            setColour(cr, out);
            cairo_stroke(cr);
        }
        cairo_new_path(cr);
        textPathLine(cr, l, x, baseline);
        setColour(cr, col);
        cairo_fill(cr);
        baseline += pitch;
    }
    cairo_restore(cr);
}

// ---------------------------------------------------------------------------------------------------
// Shapes shared by several styles

void arrowPath(cairo_t* cr, Box b, const std::string& dir) {
    // An arrow filling the box, pointing in `dir` (down, up, left, right).
    cairo_save(cr);
    // With the origin in the middle of the box, the rotations below turn the arrow about its own
    // centre. Any other direction word leaves it pointing down.
    cairo_translate(cr, b.x + b.w / 2, b.y + b.h / 2);
    double w = b.w, h = b.h;
    if (dir == "up")
        cairo_rotate(cr, kPi);
    else if (dir == "left") {
        cairo_rotate(cr, kPi / 2);
        // After a quarter turn the arrow's length runs along the box's width, so the sides change
        // places to keep the arrow filling the box.
        std::swap(w, h);
    } else if (dir == "right") {
        cairo_rotate(cr, -kPi / 2);
        std::swap(w, h);
    }
    // Pointing down in local space: shaft on top, head at the bottom.
    double sw = w * 0.42, headH = h * 0.5;
    cairo_new_path(cr);
    cairo_move_to(cr, -sw / 2, -h / 2);
    cairo_line_to(cr, sw / 2, -h / 2);
    cairo_line_to(cr, sw / 2, h / 2 - headH);
    cairo_line_to(cr, w / 2, h / 2 - headH);
    cairo_line_to(cr, 0, h / 2);
    cairo_line_to(cr, -w / 2, h / 2 - headH);
    cairo_line_to(cr, -sw / 2, h / 2 - headH);
    cairo_close_path(cr);
    // cairo keeps path points in device space, so the arrow survives the restore and the caller
    // strokes it with an unrotated pen.
    cairo_restore(cr);
}

// Walks 2 * points corners that alternate between r and r * inner, starting straight up. Five
// points give a corner every 36 degrees; an inner value near 1 gives a scalloped disc instead of a
// star.
void starPath(cairo_t* cr, double cx, double cy, double r, double inner, int points) {
    cairo_new_path(cr);
    for (int i = 0; i < points * 2; ++i) {
        double a = -kPi / 2 + i * kPi / points;
        double rr = (i % 2 == 0) ? r : r * inner;
        double x = cx + rr * std::cos(a), y = cy + rr * std::sin(a);
        if (i == 0)
            cairo_move_to(cr, x, y);
        else
            cairo_line_to(cr, x, y);
    }
    cairo_close_path(cr);
}

void gloss(cairo_t* cr, Box b, double r, double alpha) {
    // A soft highlight over the top half, so buttons and bars read as raised.
    cairo_save(cr);
    roundRect(cr, b.x, b.y, b.w, b.h, r);
    cairo_clip(cr);
    // The gradient and the rectangle below both end at 55% of the height, so the highlight has
    // faded to nothing where it stops and shows no edge.
    cairo_pattern_t* p = cairo_pattern_create_linear(0, b.y, 0, b.y + b.h * 0.55);
    cairo_pattern_add_color_stop_rgba(p, 0, 1, 1, 1, alpha);
    cairo_pattern_add_color_stop_rgba(p, 1, 1, 1, 1, 0);
    cairo_set_source(cr, p);
    cairo_rectangle(cr, b.x, b.y, b.w, b.h * 0.55);
    cairo_fill(cr);
    // The context holds its own reference to the pattern; this gives up the one from creating it.
    cairo_pattern_destroy(p);
    cairo_restore(cr);
}

void drawTier(cairo_t* cr, Box b, const Rgba& face, const Rgba& line) {
    // One vaulting-box tier: a light face with darker wooden ends, so a black number reads in the middle.
    double lw = 1.0;
    roundRect(cr, b.x + lw / 2, b.y + lw / 2, b.w - lw, b.h - lw, 1.5);
    fillStroke(cr, face, line, lw);
    Rgba end = shade(face, 0.78);
    setColour(cr, end);
    // The ends are 5 points wide whatever the size of the tier, and the light line is inset by 6
    // on both sides, so the drawing suits tiers wider than 12 points.
    cairo_rectangle(cr, b.x + lw, b.y + lw, 5, b.h - 2 * lw);
    cairo_rectangle(cr, b.x + b.w - lw - 5, b.y + lw, 5, b.h - 2 * lw);
    cairo_fill(cr);
    setColour(cr, shade(face, 1.35));
    cairo_rectangle(cr, b.x + 6, b.y + lw + 0.2, b.w - 12, 1.2);
    cairo_fill(cr);
}

void drawBoxHead(cairo_t* cr, Box b, const Rgba& face, const Rgba& line) {
    // The padded top of the box: a cream cushion with a red band where it meets the tiers.
    double lw = 1.2;
    cairo_new_path(cr);
    // Only the upper corners are rounded; the lower ones stay square so that the head sits flush
    // on the tier below.
    double r = b.h * 0.45;
    double x0 = b.x + lw / 2, y0 = b.y + lw / 2, x1 = b.x + b.w - lw / 2, y1 = b.y + b.h - lw / 2;
    cairo_move_to(cr, x0, y1);
    cairo_line_to(cr, x0, y0 + r);
    cairo_arc(cr, x0 + r, y0 + r, r, kPi, 3 * kPi / 2);
    cairo_line_to(cr, x1 - r, y0);
    cairo_arc(cr, x1 - r, y0 + r, r, 3 * kPi / 2, 2 * kPi);
    cairo_line_to(cr, x1, y1);
    cairo_close_path(cr);
    fillStroke(cr, face, line, lw);
    setColour(cr, Rgba{0.83, 0.23, 0.17, 1});
    cairo_rectangle(cr, x0 + lw / 2, y1 - lw / 2 - 3.5, x1 - x0 - lw, 3.5);
    cairo_fill(cr);
    setColour(cr, shade(face, 0.88));
    cairo_set_line_width(cr, 0.8);
    // Three seams at the quarter points, for example 10, 20 and 30 on a head 40 wide. They stop 5
    // points above the bottom to stay clear of the red band.
    for (int i = 1; i < 4; ++i) {
        double x = b.x + b.w * i / 4;
        cairo_move_to(cr, x, y0 + 3);
        cairo_line_to(cr, x, y1 - 5);
    }
    cairo_stroke(cr);
}

void drawDaruma(cairo_t* cr, Box b, const Rgba& body, const Rgba& line, bool big) {
    // A round doll: body, a pale face with eyes, and a gold mark on the belly; big ones carry brows.
    double lw = 1.2;
    double cx = b.x + b.w / 2;
    cairo_save(cr);
    cairo_translate(cr, cx, b.y + b.h * 0.55);
    // The unit circle becomes an ellipse through this scale. The restore has to come before
    // fillStroke, or the pen would be scaled as well and the outline would vary in width.
    cairo_scale(cr, (b.w - lw) / 2, (b.h * 0.9 - lw) / 2);
    cairo_arc(cr, 0, 0, 1, 0, 2 * kPi);
    cairo_restore(cr);
    fillStroke(cr, body, line, lw);
    // The face centre and radius; the eyes and brows below are placed as fractions of that radius
    // and so keep their place at every size.
    double fy = b.y + b.h * 0.36, fr = b.w * 0.3;
    cairo_save(cr);
    cairo_translate(cr, cx, fy);
    cairo_scale(cr, fr, fr * 0.85);
    cairo_arc(cr, 0, 0, 1, 0, 2 * kPi);
    cairo_restore(cr);
    fillStroke(cr, Rgba{1, 0.95, 0.86, 1}, line, 0.8);
    setColour(cr, line);
    // The lower limit keeps the eyes visible on small dolls: at width 20 they measure 1.2, while
    // at width 10 the computed 0.6 is raised to 0.9.
    double er = std::max(0.9, fr * 0.2);
    cairo_arc(cr, cx - fr * 0.42, fy - fr * 0.05, er, 0, 2 * kPi);
    cairo_fill(cr);
    cairo_arc(cr, cx + fr * 0.42, fy - fr * 0.05, er, 0, 2 * kPi);
    cairo_fill(cr);
    if (big) {
        cairo_set_line_width(cr, 1.1);
        cairo_move_to(cr, cx - fr * 0.8, fy - fr * 0.55);
        cairo_line_to(cr, cx - fr * 0.15, fy - fr * 0.35);
        cairo_move_to(cr, cx + fr * 0.8, fy - fr * 0.55);
        cairo_line_to(cr, cx + fr * 0.15, fy - fr * 0.35);
        cairo_stroke(cr);
    }
    starPath(cr, cx, b.y + b.h * 0.72, b.w * 0.16, 0.45, 5);
    fillStroke(cr, Rgba{1, 0.82, 0.2, 1}, line, 0.6);
}

// ---------------------------------------------------------------------------------------------------
// Styles. Each draws the background of the picture; overlays and text come after.

using StyleFn = std::function<void(Ctx&)>;

// Leaves the picture transparent. The "text" style uses it too, as its content comes from the text
// stage.
void styleClear(Ctx&) {}

void styleFill(Ctx& c) {
    double lw = c.num("lw", 0), r = c.num("r", 0);
    roundRect(c.cr, lw / 2, lw / 2, c.W - lw, c.H - lw, r);
    fillStroke(c.cr, c.fill, c.line, lw);
}

// Paints the face, then the optional band, then the outline, so the outline covers the edges of
// both.
void stylePanel(Ctx& c) {
    double lw = c.num("lw", 2), r = c.num("r", 8);
    Box b{lw / 2, lw / 2, c.W - lw, c.H - lw};
    roundRect(c.cr, b.x, b.y, b.w, b.h, r);
    if (c.row.has("grad")) {
        Rgba bottom = c.colour("grad", c.fill);
        cairo_pattern_t* p = cairo_pattern_create_linear(0, 0, 0, c.H);
        cairo_pattern_add_color_stop_rgba(p, 0, c.fill.r, c.fill.g, c.fill.b, c.fill.a);
        cairo_pattern_add_color_stop_rgba(p, 1, bottom.r, bottom.g, bottom.b, bottom.a);
        cairo_set_source(c.cr, p);
        cairo_fill_preserve(c.cr);
        cairo_pattern_destroy(p);
    } else {
        setColour(c.cr, c.fill);
        cairo_fill_preserve(c.cr);
    }
    // The preserving fill leaves its path behind, and roundRect only adds to the current path, so
    // it has to be dropped before the band or the outline builds its own.
    cairo_new_path(c.cr);
    if (c.row.has("band")) {
        // A header band across the top, clipped to the panel's rounded shape.
        cairo_save(c.cr);
        roundRect(c.cr, b.x, b.y, b.w, b.h, r);
        cairo_clip(c.cr);
        setColour(c.cr, c.colour("band", c.fill));
        cairo_rectangle(c.cr, 0, 0, c.W, c.num("bandh", 30));
        cairo_fill(c.cr);
        cairo_restore(c.cr);
    }
    if (lw > 0) {
        roundRect(c.cr, b.x, b.y, b.w, b.h, r);
        cairo_set_line_width(c.cr, lw);
        setColour(c.cr, c.line);
        cairo_stroke(c.cr);
    }
}

void styleButton(Ctx& c) {
    // Raised buttons sit on a darker lip; pressed ones drop onto it, darker and without the highlight.
    bool pressed = c.num("pressed", 0) != 0;
    double lw = c.num("lw", 2.5), r = c.num("r", std::min(c.W, c.H) * 0.22);
    // The lip is 8% of the height but at most 4 points. At height 60 with lw 2.5 the body is 53.5
    // high; raised it starts at 1.25 and leaves 4 points of lip showing, pressed it starts at
    // 5.25.
    double lip = std::min(4.0, c.H * 0.08);
    double bodyH = c.H - lw - lip;
    if (!pressed) {
        roundRect(c.cr, lw / 2, lw / 2 + lip, c.W - lw, bodyH, r);
        fillStroke(c.cr, shade(c.fill, 0.6), c.line, lw);
    }
    Box body{lw / 2, lw / 2 + (pressed ? lip : 0), c.W - lw, bodyH};
    // The body's centre lies half a lip above or below the middle of the picture, and the text
    // follows it.
    c.textDy = pressed ? lip / 2 : -lip / 2;
    roundRect(c.cr, body.x, body.y, body.w, body.h, r);
    fillStroke(c.cr, pressed ? shade(c.fill, 0.72) : c.fill, c.line, lw);
    if (!pressed)
        gloss(c.cr, Box{body.x + lw, body.y + lw, body.w - 2 * lw, body.h - 2 * lw}, r * 0.8, 0.45);
}

void styleTier(Ctx& c) {
    drawTier(c.cr, Box{0, 0, c.W, c.H}, c.fill, c.line);
}

void styleBoxHead(Ctx& c) {
    drawBoxHead(c.cr, Box{0, 0, c.W, c.H}, c.fill, c.line);
}

// Built upwards from the bottom edge, so a picture that is too low loses the head first; three
// tiers need 18 + 3 * 14 = 60 points. The head spans the full width, while the tiers are 4 points
// narrower by default.
void styleStack(Ctx& c) {
    // A small vaulting box for the title: tiers of 14 points under an 18-point head, centred.
    int tiers = static_cast<int>(c.num("tiers", 3));
    double tierW = c.num("tierw", c.W - 4);
    double headH = 18, tierH = 14;
    double x0 = (c.W - tierW) / 2;
    for (int i = 0; i < tiers; ++i)
        drawTier(c.cr, Box{x0, c.H - tierH * (i + 1), tierW, tierH}, c.fill, c.line);
    drawBoxHead(c.cr, Box{0, c.H - tierH * tiers - headH, c.W, headH},
                c.colour("head", Rgba{0.96, 0.94, 0.89, 1}), c.line);
}

void styleBoard(Ctx& c) {
    // The springboard: a ramp rising to the right on a dark base; pressed, the ramp is squashed down
    // and its springs show. The frame keeps its size in both states so the board's box never moves.
    bool pressed = c.num("pressed", 0) != 0;
    cairo_t* cr = c.cr;
    double lw = 1.2, baseH = 3;
    // The height of the ramp's right end, the one value that differs between the two ramps;
    // springs and front block are measured from it too.
    double topRight = pressed ? c.H * 0.42 : lw;
    double bottom = c.H - baseH;
    setColour(cr, Rgba{0.3, 0.3, 0.34, 1});
    roundRect(cr, lw / 2, c.H - baseH - lw / 2, c.W - lw, baseH, 1);
    fillStroke(cr, Rgba{0.3, 0.3, 0.34, 1}, c.line, lw);
    if (pressed) {
        setColour(cr, Rgba{0.75, 0.75, 0.8, 1});
        cairo_set_line_width(cr, 1.2);
        // Three zigzag springs at 55, 70 and 85% of the width. Each rises in four steps that swing
        // 1.5 points to either side and ends at 4 / 4.5, about 89%, of the way to the ramp's top.
        for (int i = 0; i < 3; ++i) {
            double x = c.W * (0.55 + 0.15 * i);
            cairo_move_to(cr, x, bottom);
            for (int k = 1; k <= 4; ++k)
                cairo_line_to(cr, x + (k % 2 ? 1.5 : -1.5), bottom - (bottom - topRight) * k / 4.5);
        }
        cairo_stroke(cr);
    }
    cairo_new_path(cr);
    // A thin wedge: 4 points thick at the raised right end, and 6 points long where it meets the
    // base on the left.
    cairo_move_to(cr, lw, bottom);
    cairo_line_to(cr, c.W - lw, topRight);
    cairo_line_to(cr, c.W - lw, topRight + 4);
    cairo_line_to(cr, lw + 6, bottom);
    cairo_close_path(cr);
    fillStroke(cr, c.fill, c.line, lw);
    // White stripe along the ramp.
    cairo_move_to(cr, lw + 4, bottom - 0.8);
    cairo_line_to(cr, c.W - lw - 1, topRight + 1.6);
    cairo_set_line_width(cr, 1.0);
    setColour(cr, kWhite);
    cairo_stroke(cr);
    if (!pressed) {
        // The front block under the raised end.
        cairo_rectangle(cr, c.W - 7, topRight + 4, 6 - lw / 2, bottom - topRight - 4);
        fillStroke(cr, shade(c.fill, 0.7), c.line, lw);
    }
}

void styleRunner(Ctx& c) {
    // A pose that drawRunner refuses becomes the picture's error, so a misspelt pose fails the
    // render instead of giving an empty frame.
    if (!drawRunner(c.cr, c.W, c.H, c.row.arg("pose")))
        c.error = "unknown runner pose '" + c.row.arg("pose") + "'";
}

void styleCone(Ctx& c) {
    // A traffic cone on a square foot, with two white bands.
    cairo_t* cr = c.cr;
    double lw = 1.2, top = std::max(1.5, c.W * 0.12);
    // Built three times because the fill, the clip and the stroke each use up the path.
    auto conePath = [&] {
        cairo_new_path(cr);
        cairo_move_to(cr, c.W * 0.5 - top, lw);
        cairo_line_to(cr, c.W * 0.5 + top, lw);
        cairo_line_to(cr, c.W - 1.5, c.H - 4);
        cairo_line_to(cr, 1.5, c.H - 4);
        cairo_close_path(cr);
    };
    conePath();
    setColour(cr, c.fill);
    cairo_fill(cr);
    cairo_save(cr);
    conePath();
    cairo_clip(cr);
    setColour(cr, kWhite);
    cairo_rectangle(cr, 0, c.H * 0.36, c.W, c.H * 0.12);
    cairo_rectangle(cr, 0, c.H * 0.6, c.W, c.H * 0.12);
    cairo_fill(cr);
    cairo_restore(cr);
    // The outline comes after the bands so that they do not cover its inner half.
    conePath();
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_set_line_width(cr, lw);
    setColour(cr, c.line);
    cairo_stroke(cr);
    // The foot is drawn last and starts half a point above the cone's lower edge, which hides the
    // join.
    roundRect(cr, lw / 2, c.H - 4.5, c.W - lw, 4, 1);
    fillStroke(cr, shade(c.fill, 0.7), c.line, lw);
}

void styleHurdle(Ctx& c) {
    // Two posts with a striped bar on top; the bar spans the whole picture.
    cairo_t* cr = c.cr;
    double lw = 1.2;
    Rgba post{0.85, 0.85, 0.88, 1};
    // The feet are limited to 40% of the width each, so they cannot meet on a narrow hurdle; the
    // posts never get thinner than 2 points.
    double postW = std::max(2.0, c.W * 0.13), footW = std::min(8.0, c.W * 0.4);
    for (double x : {c.W * 0.15, c.W * 0.85 - postW}) {
        cairo_rectangle(cr, x, 4, postW, c.H - 6);
        fillStroke(cr, post, c.line, lw);
    }
    cairo_rectangle(cr, 0.6, c.H - 3, footW, 2.4);
    cairo_rectangle(cr, c.W - 0.6 - footW, c.H - 3, footW, 2.4);
    fillStroke(cr, post, c.line, lw);
    roundRect(cr, lw / 2, 1, c.W - lw, 7, 1.5);
    fillStroke(cr, kWhite, c.line, lw);
    cairo_save(cr);
    roundRect(cr, lw, 1.5, c.W - 2 * lw, 6, 1.2);
    cairo_clip(cr);
    setColour(cr, c.fill);
    // Slanted stripes 4 points wide, one every 8 points, so colour and white take equal shares.
    // The last one may run past the end of the bar, where the clip cuts it off.
    for (double x = 0; x < c.W; x += 8) {
        cairo_move_to(cr, x, 8);
        cairo_line_to(cr, x + 4, 8);
        cairo_line_to(cr, x + 8, 1);
        cairo_line_to(cr, x + 4, 1);
        cairo_close_path(cr);
    }
    cairo_fill(cr);
    cairo_restore(cr);
}

void styleDaruma(Ctx& c) {
    drawDaruma(c.cr, Box{0, 0, c.W, c.H}, c.fill, c.line, c.num("big", 0) != 0);
}

void styleSignal(Ctx& c) {
    // A start light: three lamps, red, red, green from the top; `lit` lights the first one or two reds,
    // or (3) only the green.
    int lit = static_cast<int>(c.num("lit", 0));
    cairo_t* cr = c.cr;
    roundRect(cr, 1, 1, c.W - 2, c.H - 2, c.W * 0.3);
    fillStroke(cr, c.fill, c.line, 1.6);
    double r = c.W * 0.3;
    for (int i = 0; i < 3; ++i) {
        double cy = c.H * (0.2 + 0.3 * i);
        // The value 3 needs its own case, since i < 3 would light all lamps. A value of 1 lights
        // the top lamp, 2 the upper two, and 0 none.
        bool on = (lit == 3) ? i == 2 : i < lit;
        Rgba lampOn = i == 2 ? Rgba{0.2, 0.95, 0.35, 1} : Rgba{1, 0.22, 0.18, 1};
        Rgba lamp = on ? lampOn : shade(lampOn, 0.3);
        if (on) {
            // The glow is 2 points larger than the lamp and painted first, so only a soft rim
            // stays visible around it.
            cairo_arc(cr, c.W / 2, cy, r + 2, 0, 2 * kPi);
            setColour(cr, Rgba{lampOn.r, lampOn.g, lampOn.b, 0.35});
            cairo_fill(cr);
        }
        cairo_arc(cr, c.W / 2, cy, r, 0, 2 * kPi);
        fillStroke(cr, lamp, c.line, 1.0);
        if (on) {
            cairo_arc(cr, c.W / 2 - r * 0.35, cy - r * 0.35, r * 0.3, 0, 2 * kPi);
            setColour(cr, Rgba{1, 1, 1, 0.7});
            cairo_fill(cr);
        }
    }
}

void styleGauge(Ctx& c) {
    // Half the height gives fully round ends. The outline is a darker shade of the fill; the row's
    // own outline colour is not used here.
    double r = c.num("r", c.H / 2);
    roundRect(c.cr, 0.5, 0.5, c.W - 1, c.H - 1, r);
    fillStroke(c.cr, c.fill, shade(c.fill, 0.6), 1.0);
    gloss(c.cr, Box{1, 1, c.W - 2, c.H - 2}, r, 0.55);
}

// The box is inset by the full line width on each side to leave room for the outline, which
// strokes half of its width outside the path.
void styleArrow(Ctx& c) {
    double lw = c.num("lw", 1.6);
    arrowPath(c.cr, Box{lw, lw, c.W - 2 * lw, c.H - 2 * lw}, c.row.arg("dir", "down"));
    cairo_set_line_join(c.cr, CAIRO_LINE_JOIN_ROUND);
    fillStroke(c.cr, c.fill, c.line, lw);
}

void puffs(cairo_t* cr, const std::vector<std::array<double, 3>>& circles, const Rgba& fill, const Rgba& line,
           double lw) {
    // Outline all circles first, then fill them, so the union shows one outer outline.
    cairo_set_line_width(cr, lw * 2);
    setColour(cr, line);
    for (auto& k : circles) {
        cairo_new_path(cr);
        cairo_arc(cr, k[0], k[1], k[2], 0, 2 * kPi);
        cairo_stroke(cr);
    }
    setColour(cr, fill);
    for (auto& k : circles) {
        cairo_new_path(cr);
        cairo_arc(cr, k[0], k[1], k[2], 0, 2 * kPi);
        cairo_fill(cr);
    }
}

void styleCloud(Ctx& c) {
    double W = c.W, H = c.H, lw = 0.9;
    // Centres spread with the width, but the radii depend on the height alone, so the puffs stay
    // round in a picture of any proportions.
    puffs(c.cr,
          {{W * 0.28, H * 0.62, H * 0.3},
           {W * 0.5, H * 0.45, H * 0.38},
           {W * 0.72, H * 0.6, H * 0.3},
           {W * 0.5, H * 0.68, H * 0.26}},
          c.fill, c.line, lw);
}

void styleDust(Ctx& c) {
    // The effort puff shown behind the runner's head every few RUN taps: a sweat drop, a small
    // cloud of breath and motion strokes.
    cairo_t* cr = c.cr;
    double W = c.W, H = c.H;
    puffs(cr, {{W * 0.3, H * 0.72, H * 0.16}, {W * 0.5, H * 0.66, H * 0.2}, {W * 0.68, H * 0.78, H * 0.13}},
          c.fill, c.line, 0.6);
    cairo_new_path(cr);
    double dx = W * 0.7, dy = H * 0.18, dr = H * 0.13;
    // The drop starts at its tip, curves down the right side, rounds the bottom with a half circle
    // from right to left, and returns to the tip up the left side.
    cairo_move_to(cr, dx, dy - dr * 1.8);
    cairo_curve_to(cr, dx + dr * 0.4, dy - dr * 0.6, dx + dr, dy, dx + dr, dy + dr * 0.2);
    cairo_arc(cr, dx, dy + dr * 0.2, dr, 0, kPi);
    cairo_curve_to(cr, dx - dr, dy, dx - dr * 0.4, dy - dr * 0.6, dx, dy - dr * 1.8);
    cairo_close_path(cr);
    fillStroke(cr, Rgba{0.55, 0.8, 1, 1}, c.line, 0.6);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_width(cr, 1.0);
    setColour(cr, c.line);
    // The strokes start at 8% of the width and grow longer downwards, ending at 30, 38 and 46%.
    for (int i = 0; i < 3; ++i) {
        double y = H * (0.2 + 0.14 * i);
        cairo_move_to(cr, W * 0.08, y);
        cairo_line_to(cr, W * (0.3 + 0.08 * i), y);
    }
    cairo_stroke(cr);
}

void styleWall(Ctx& c) {
    // Gym wall: cream wooden panels, a darker skirting and high windows. It tiles vertically.
    cairo_t* cr = c.cr;
    setColour(cr, c.fill);
    // cairo_paint covers the whole picture without a path, so nothing transparent is left behind
    // the panels.
    cairo_paint(cr);
    setColour(cr, shade(c.fill, 0.9));
    cairo_set_line_width(cr, 1.0);
    for (double x = 20; x < c.W; x += 40) {
        cairo_move_to(cr, x, 0);
        cairo_line_to(cr, x, c.H);
    }
    cairo_stroke(cr);
    // Windows high on the wall.
    Rgba glass = c.colour("glass", Rgba{0.62, 0.83, 0.95, 1});
    // The windows have fixed sizes in points, at x = 22, 122 and 222. The last one ends at 298, so
    // a narrower picture cuts it off.
    for (int i = 0; i < 3; ++i) {
        double x = 22 + i * 100;
        roundRect(cr, x, 40, 76, 90, 3);
        fillStroke(cr, glass, c.line, 2);
        setColour(cr, c.line);
        cairo_set_line_width(cr, 1.5);
        cairo_move_to(cr, x + 38, 40);
        cairo_line_to(cr, x + 38, 130);
        cairo_move_to(cr, x, 85);
        cairo_line_to(cr, x + 76, 85);
        cairo_stroke(cr);
    }
    // A band at half height, and the skirting just above the floor (the floor covers the wall's lowest
    // `skirt` points in the play).
    setColour(cr, shade(c.fill, 0.82));
    cairo_rectangle(cr, 0, 200, c.W, 8);
    // Lifts the strip by the height that the floor hides: at picture height 480 and `skirt` 100 it
    // runs from 356 to 380.
    double skirt = c.num("skirt", 0);
    cairo_rectangle(cr, 0, c.H - skirt - 24, c.W, 24);
    cairo_fill(cr);
}

void styleFloor(Ctx& c) {
    // Gym floor: wooden planks, the running line along the top, darker towards the bottom for the
    // controls that sit on it.
    cairo_t* cr = c.cr;
    cairo_pattern_t* p = cairo_pattern_create_linear(0, 0, 0, c.H);
    Rgba top = c.fill, bottom = shade(c.fill, 0.55);
    // Both stops use an alpha of 1, so the floor is opaque even if the fill colour in the table
    // has an alpha.
    cairo_pattern_add_color_stop_rgba(p, 0, top.r, top.g, top.b, 1);
    cairo_pattern_add_color_stop_rgba(p, 1, bottom.r, bottom.g, bottom.b, 1);
    cairo_set_source(cr, p);
    cairo_paint(cr);
    cairo_pattern_destroy(p);
    setColour(cr, Rgba{0, 0, 0, 0.12});
    cairo_set_line_width(cr, 1);
    for (double y = 10; y < c.H; y += 9) {
        cairo_move_to(cr, 0, y);
        cairo_line_to(cr, c.W, y);
    }
    cairo_stroke(cr);
    setColour(cr, c.line);
    cairo_rectangle(cr, 0, 0, c.W, 1.5);
    cairo_fill(cr);
}

void styleStrip(Ctx& c) {
    // Scrolling ground strip: only its lower `paint` points are drawn (the top of the floor with lane
    // dashes); the rest stays transparent so it never covers the runner's feet.
    cairo_t* cr = c.cr;
    // Measured up from the bottom edge, half of the picture by default. The ground, its top line
    // and the dashes are all placed from y0, so they move together.
    double paint = c.num("paint", c.H / 2);
    double y0 = c.H - paint;
    setColour(cr, c.fill);
    cairo_rectangle(cr, 0, y0, c.W, paint);
    cairo_fill(cr);
    setColour(cr, c.line);
    cairo_rectangle(cr, 0, y0, c.W, 1.2);
    cairo_fill(cr);
    setColour(cr, Rgba{1, 1, 1, 0.85});
    // A dash takes 55% of the period: at 32 points it is 17.6 long with a gap of 14.4. Copies laid
    // side by side continue the pattern only if the width is a whole number of periods.
    double period = c.num("dash", 32);
    for (double x = 4; x < c.W; x += period) {
        cairo_rectangle(cr, x, y0 + paint * 0.45, period * 0.55, std::max(1.0, paint * 0.3));
    }
    cairo_fill(cr);
}

void styleSky(Ctx& c) {
    cairo_t* cr = c.cr;
    setColour(cr, c.fill);
    cairo_paint(cr);
    // A few fixed sparkles; the tile repeats 30 times upwards.
    setColour(cr, Rgba{1, 1, 1, 0.55});
    // Positions are fractions of the picture, so the sparkles keep their arrangement at any size.
    const double pts[][2] = {{0.12, 0.2}, {0.37, 0.7}, {0.63, 0.35}, {0.86, 0.8}, {0.5, 0.08}};
    for (auto& p : pts) {
        cairo_arc(cr, p[0] * c.W, p[1] * c.H, 0.9, 0, 2 * kPi);
        // Filling after each dot uses up its path; collected in one path, the dots would be joined
        // by lines.
        cairo_fill(cr);
    }
}

void styleRoof(Ctx& c) {
    // The gym ceiling seen from below: a dark beam with a lattice of trusses.
    cairo_t* cr = c.cr;
    setColour(cr, c.fill);
    cairo_paint(cr);
    setColour(cr, shade(c.fill, 1.25));
    cairo_set_line_width(cr, 2);
    // Each step draws one peak 20 points wide and ends where the next begins, so the peaks form a
    // continuous zigzag. Running past the right edge fills a width that is not a multiple of 20.
    for (double x = 0; x < c.W + 20; x += 20) {
        cairo_move_to(cr, x, c.H - 6);
        cairo_line_to(cr, x + 10, 6);
        cairo_line_to(cr, x + 20, c.H - 6);
    }
    cairo_stroke(cr);
    setColour(cr, c.line);
    cairo_rectangle(cr, 0, 0, c.W, 5);
    cairo_rectangle(cr, 0, c.H - 5, c.W, 5);
    cairo_fill(cr);
}

void styleHole(Ctx& c) {
    // A broken opening in the ceiling with the sky showing through.
    cairo_t* cr = c.cr;
    int n = 14;
    cairo_new_path(cr);
    // Corners alternate between 98 and 72% of the half size, which gives seven ragged tips. The
    // two axes are scaled separately, unlike in starPath, so the hole also fills a picture that is
    // not square. n has to be even for the alternation to close.
    for (int i = 0; i < n; ++i) {
        double a = 2 * kPi * i / n;
        double k = (i % 2 == 0) ? 0.98 : 0.72;
        double x = c.W / 2 + std::cos(a) * (c.W / 2 - 1) * k, y = c.H / 2 + std::sin(a) * (c.H / 2 - 1) * k;
        if (i == 0)
            cairo_move_to(cr, x, y);
        else
            cairo_line_to(cr, x, y);
    }
    cairo_close_path(cr);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    fillStroke(cr, c.fill, c.line, 2);
}

void styleHazard(Ctx& c) {
    // A warning banner: black and yellow stripes top and bottom around a red field.
    cairo_t* cr = c.cr;
    double band = c.num("bandh", 6);
    roundRect(cr, 1, 1, c.W - 2, c.H - 2, 3);
    fillStroke(cr, c.fill, c.line, 2);
    cairo_save(cr);
    // Both bands together form the clip, so the yellow and the stripes can be drawn over the whole
    // picture and still leave the red field untouched.
    cairo_rectangle(cr, 2, 2, c.W - 4, band);
    cairo_rectangle(cr, 2, c.H - 2 - band, c.W - 4, band);
    cairo_clip(cr);
    setColour(cr, Rgba{1, 0.84, 0.1, 1});
    cairo_paint(cr);
    setColour(cr, kInk);
    // Each stripe leans right by the full height. Starting at -H is needed because the stripe
    // whose foot is that far left is the one that reaches the top left corner. Black takes 6 of
    // every 12 points.
    for (double x = -c.H; x < c.W + c.H; x += 12) {
        cairo_move_to(cr, x, c.H);
        cairo_line_to(cr, x + 6, c.H);
        cairo_line_to(cr, x + 6 + c.H, 0);
        cairo_line_to(cr, x + c.H, 0);
        cairo_close_path(cr);
    }
    cairo_fill(cr);
    cairo_restore(cr);
}

void styleMedal(Ctx& c) {
    // A rosette for the own-results list: ribbon tails and a round medal.
    cairo_t* cr = c.cr;
    double cx = c.W / 2, cy = c.H * 0.44, r = std::min(c.W, c.H) * 0.42;
    setColour(cr, Rgba{0.85, 0.2, 0.2, 1});
    // The two tails meet in the middle of the medal and are filled first, so the medal hides their
    // upper ends.
    cairo_move_to(cr, cx - r * 0.7, cy);
    cairo_line_to(cr, cx - r * 0.9, c.H - 0.5);
    cairo_line_to(cr, cx - r * 0.35, c.H - 3);
    cairo_line_to(cr, cx, cy);
    cairo_move_to(cr, cx + r * 0.7, cy);
    cairo_line_to(cr, cx + r * 0.9, c.H - 0.5);
    cairo_line_to(cr, cx + r * 0.35, c.H - 3);
    cairo_line_to(cr, cx, cy);
    cairo_fill(cr);
    // Twelve shallow points with an inner radius of 86% give the scalloped rim; the lighter disc
    // is then laid inside it.
    starPath(cr, cx, cy, r, 0.86, 12);
    fillStroke(cr, c.fill, c.line, 1.2);
    cairo_arc(cr, cx, cy, r * 0.72, 0, 2 * kPi);
    setColour(cr, shade(c.fill, 1.3));
    cairo_fill(cr);
}

void styleBurst(Ctx& c) {
    // The radius stays 1 point short of the edge to leave room for the outline around the tips.
    starPath(c.cr, c.W / 2, c.H / 2, std::min(c.W, c.H) / 2 - 1, c.num("inner", 0.7),
             static_cast<int>(c.num("points", 12)));
    cairo_set_line_join(c.cr, CAIRO_LINE_JOIN_ROUND);
    fillStroke(c.cr, c.fill, c.line, c.num("lw", 1.5));
}

void styleGradient(Ctx& c) {
    // A full-picture vertical gradient from `fill` (top) to `grad` (bottom), optional ground band.
    cairo_t* cr = c.cr;
    Rgba bottom = c.colour("grad", c.fill);
    cairo_pattern_t* p = cairo_pattern_create_linear(0, 0, 0, c.H);
    cairo_pattern_add_color_stop_rgba(p, 0, c.fill.r, c.fill.g, c.fill.b, c.fill.a);
    cairo_pattern_add_color_stop_rgba(p, 1, bottom.r, bottom.g, bottom.b, bottom.a);
    cairo_set_source(cr, p);
    cairo_paint(cr);
    cairo_pattern_destroy(p);
    if (c.row.has("ground")) {
        double gh = c.num("groundh", 4);
        setColour(cr, c.colour("ground", c.fill));
        cairo_rectangle(cr, 0, c.H - gh, c.W, gh);
        cairo_fill(cr);
        setColour(cr, c.line);
        cairo_rectangle(cr, 0, c.H - gh, c.W, 1);
        cairo_fill(cr);
    }
    if (c.row.has("hills")) {
        // Soft hills along the bottom of the title.
        Rgba hill = c.colour("hills", c.fill);
        // Uses the same `groundh` value and default as the ground band, so the hills stand on the
        // band's upper edge.
        double base = c.H - c.num("groundh", 4);
        setColour(cr, hill);
        cairo_move_to(cr, 0, base);
        // Two sine waves, one and a half and four periods across the width, are added to a height
        // of 30. They swing by 18 and 8, so the ridge stays between 4 and 56 points above the
        // base.
        for (int i = 0; i <= 64; ++i) {
            double x = c.W * i / 64.0;
            double y =
                base - 30 - 18 * std::sin(i / 64.0 * 2 * kPi * 1.5) - 8 * std::sin(i / 64.0 * 2 * kPi * 4);
            cairo_line_to(cr, x, y);
        }
        cairo_line_to(cr, c.W, base);
        cairo_close_path(cr);
        cairo_fill(cr);
    }
}

// Maps the row's style name to its function; a new style can be used in the table only after it is
// entered here. The map is built on the first call and shared afterwards.
const std::map<std::string, StyleFn>& styles() {
    static const std::map<std::string, StyleFn> m = {
        {"clear", styleClear},       {"fill", styleFill},     {"panel", stylePanel},
        {"button", styleButton},     {"text", styleClear},    {"tier", styleTier},
        {"boxhead", styleBoxHead},   {"stack", styleStack},   {"board", styleBoard},
        {"runner", styleRunner},     {"cone", styleCone},     {"hurdle", styleHurdle},
        {"daruma", styleDaruma},     {"signal", styleSignal}, {"gauge", styleGauge},
        {"arrow", styleArrow},       {"cloud", styleCloud},   {"dust", styleDust},
        {"wall", styleWall},         {"floor", styleFloor},   {"strip", styleStrip},
        {"sky", styleSky},           {"roof", styleRoof},     {"hole", styleHole},
        {"hazard", styleHazard},     {"medal", styleMedal},   {"burst", styleBurst},
        {"gradient", styleGradient},
    };
    return m;
}

// ---------------------------------------------------------------------------------------------------
// Overlays: rects=x,y,w,h,#fill,#line[,r];...  arrows=x,y,w,h,dir,#fill;...  stars=cx,cy,r,#fill;...
// boxes=x,y,w,h,tiers;... (a small stack of box tiers under a head, for splash pictures)
// runners=x,y,w,h,pose;...

bool overlays(Ctx& c) {
    // Splits one argument into its items and passes each to fn. A missing key counts as success;
    // an item with too few values stops the overlays with an error, while extra values are passed
    // on for fn to use or ignore.
    auto each = [&](const char* key, size_t minParts,
                    const std::function<bool(const std::vector<std::string>&)>& fn) {
        if (!c.row.has(key))
            return true;
        for (const auto& item : split(c.row.arg(key), ';')) {
            auto p = split(item, ',');
            if (p.size() < minParts) {
                c.error = std::string("too few values in ") + key;
                return false;
            }
            if (!fn(p))
                return false;
        }
        return true;
    };
    // Reads the first n values without checking the length, so n must not exceed the minParts
    // given to `each`.
    auto nums = [&](const std::vector<std::string>& p, size_t n, double* out) {
        for (size_t i = 0; i < n; ++i)
            if (!toNum(p[i], out[i])) {
                c.error = "bad overlay number '" + p[i] + "'";
                return false;
            }
        return true;
    };
    bool ok = each("rects", 6, [&](const std::vector<std::string>& p) {
        double v[4];
        Rgba f, l;
        if (!nums(p, 4, v) || !parseColour(p[4], f) || !parseColour(p[5], l)) {
            // Bad numbers and bad colours end up in the same branch; a message already written by
            // nums names the exact value and is therefore kept.
            c.error = c.error.empty() ? "bad rect colour" : c.error;
            return false;
        }
        double r = 6;
        if (p.size() > 6)
            toNum(p[6], r);
        roundRect(c.cr, v[0], v[1], v[2], v[3], r);
        fillStroke(c.cr, f, l, 1.5);
        return true;
    });
    // The short circuit keeps the first error. It also fixes the drawing order, rects, arrows,
    // stars, boxes, then runners, whatever the order of the arguments in the table.
    ok = ok && each("arrows", 6, [&](const std::vector<std::string>& p) {
             double v[4];
             Rgba f;
             if (!nums(p, 4, v) || !parseColour(p[5], f)) {
                 c.error = c.error.empty() ? "bad arrow colour" : c.error;
                 return false;
             }
             arrowPath(c.cr, Box{v[0], v[1], v[2], v[3]}, p[4]);
             cairo_set_line_join(c.cr, CAIRO_LINE_JOIN_ROUND);
             fillStroke(c.cr, f, c.line, 1.5);
             return true;
         });
    ok = ok && each("stars", 4, [&](const std::vector<std::string>& p) {
             double v[3];
             Rgba f;
             if (!nums(p, 3, v) || !parseColour(p[3], f)) {
                 c.error = c.error.empty() ? "bad star colour" : c.error;
                 return false;
             }
             starPath(c.cr, v[0], v[1], v[2], 0.5, 5);
             cairo_set_line_join(c.cr, CAIRO_LINE_JOIN_ROUND);
             fillStroke(c.cr, f, c.line, 1.2);
             return true;
         });
    ok = ok && each("boxes", 5, [&](const std::vector<std::string>& p) {
             double v[5];
             if (!nums(p, 5, v))
                 return false;
             int tiers = static_cast<int>(v[4]);
             // The head is as high as 1.3 tiers. A box 43 high with 3 tiers has a unit of 43 / 4.3
             // = 10, hence a head of 13 and tiers of 10.
             double headH = v[3] / (tiers + 1.3) * 1.3, tierH = (v[3] - headH) / tiers;
             Rgba wood{0.93, 0.74, 0.48, 1};
             for (int i = 0; i < tiers; ++i)
                 drawTier(c.cr, Box{v[0] + 2, v[1] + v[3] - tierH * (i + 1), v[2] - 4, tierH}, wood, kInk);
             drawBoxHead(c.cr, Box{v[0], v[1] + v[3] - tierH * tiers - headH, v[2], headH},
                         Rgba{0.96, 0.94, 0.89, 1}, kInk);
             return true;
         });
    ok = ok && each("runners", 5, [&](const std::vector<std::string>& p) {
             double v[4];
             if (!nums(p, 4, v))
                 return false;
             cairo_save(c.cr);
             cairo_translate(c.cr, v[0], v[1]);
             // The runner is drawn on a 32 x 30 canvas and scaled into the item's box, so a 64 x
             // 60 box doubles everything, line widths included.
             cairo_scale(c.cr, v[2] / 32.0, v[3] / 30.0);
             bool good = drawRunner(c.cr, 32, 30, p[4]);
             cairo_restore(c.cr);
             if (!good)
                 c.error = "unknown runner pose '" + p[4] + "'";
             return good;
         });
    return ok && c.error.empty();
}

} // namespace

// Accepts "#rrggbb" and "#rrggbbaa" in either letter case; an empty text or "-" gives def. On
// failure out is left unchanged.
bool parseColour(const std::string& s, Rgba& out, const Rgba& def) {
    if (s.empty() || s == "-") {
        out = def;
        return true;
    }
    if (s[0] != '#' || (s.size() != 7 && s.size() != 9))
        return false;
    // Alpha starts at 255, so the six-digit form is opaque: "#ff8000" fills in 255, 128 and 0 and
    // gives roughly (1, 0.5, 0, 1).
    unsigned v[4] = {0, 0, 0, 255};
    for (size_t i = 0; i < (s.size() - 1) / 2; ++i) {
        unsigned x = 0;
        for (int k = 0; k < 2; ++k) {
            char ch = s[1 + i * 2 + k];
            x *= 16;
            if (ch >= '0' && ch <= '9')
                x += ch - '0';
            else if (ch >= 'a' && ch <= 'f')
                x += ch - 'a' + 10;
            else if (ch >= 'A' && ch <= 'F')
                x += ch - 'A' + 10;
            else
                return false;
        }
        v[i] = x;
    }
    out = Rgba{v[0] / 255.0, v[1] / 255.0, v[2] / 255.0, v[3] / 255.0};
    return true;
}

// On success the caller owns the surface and has to destroy it. On failure the result is null and
// error holds the reason.
cairo_surface_t* renderPicture(const Row& row, const FontFace& font, std::string& error) {
    auto it = styles().find(row.style);
    if (it == styles().end()) {
        error = "unknown style '" + row.style + "'";
        return nullptr;
    }
    int pw = row.pixelW(), ph = row.pixelH();
    // A zero-size frame still gets a (1 x 1, fully transparent) surface so callers need no special case.
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, std::max(pw, 1), std::max(ph, 1));
    cairo_t* cr = cairo_create(s);
    // From here on everything is measured in design points; with 2 pixels per point a line of
    // width 1 covers 2 pixels.
    cairo_scale(cr, kPixelsPerPoint, kPixelsPerPoint);
    // The values are matched by position, so this list must follow the order of the fields in Ctx.
    // The colours start out blank and are filled in by the next line.
    Ctx c{cr, row, font, row.w, row.h, {}, {}, {}, 0};
    bool ok = parseColour(row.fill, c.fill, Rgba{0.8, 0.8, 0.8, 1}) && parseColour(row.stroke, c.line, kInk);
    if (!ok)
        c.error = "bad fill or outline colour";
    if (ok && pw > 0 && ph > 0) {
        // Keeps clips, line joins and widths set by a style out of the later stages. cairo does
        // not save the current path here, so a style must not leave one behind.
        cairo_save(cr);
        it->second(c);
        cairo_restore(cr);
        if (c.error.empty())
            overlays(c);
        std::vector<TextItem> items;
        std::string terr;
        // All items are parsed before the first is drawn, so a mistake in the last one is reported
        // without any text having been painted.
        if (c.error.empty() && !parseTextItems(c, items, terr))
            c.error = terr;
        for (const auto& ti : items)
            if (c.error.empty())
                drawTextItem(c, ti);
    }
    // A cairo context keeps its first error and ignores later drawing calls, so a single check at
    // the end covers all stages. A message from the table is more specific and takes precedence.
    if (cairo_status(cr) != CAIRO_STATUS_SUCCESS && c.error.empty())
        c.error = cairo_status_to_string(cairo_status(cr));
    cairo_destroy(cr);
    if (!c.error.empty()) {
        error = c.error;
        cairo_surface_destroy(s);
        return nullptr;
    }
    // Completes any pending drawing so that the caller can read the pixels directly.
    cairo_surface_flush(s);
    return s;
}

} // namespace assetgen
