// The runner: a stick figure with a white shirt (so the title's red tint shows), navy shorts, red shoes
// and a red headband, facing right. Every pose is a set of joint angles; all poses share one scale so
// the figure keeps its size from frame to frame.
#include "Draw.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace assetgen {

namespace {

constexpr double kPi = 3.14159265358979323846;

enum Place { GROUNDED, AIRBORNE };
enum Face { NORMAL, DIZZY, HAPPY };

struct Pose {
    const char* name;
    double lean;          // torso from vertical, + forward
    double thighN, kneeN; // near leg: thigh from straight down (+ forward), knee bend (shin folds back)
    double thighF, kneeF; // far leg
    double armN, elbowN;  // near arm: upper arm from straight down (+ forward), elbow bend (+ forward)
    double armF, elbowF;  // far arm
    double rot;           // whole body about the hip, + tips forward
    Place place;
    Face face;
};

// clang-format off
const Pose kPoses[] = {
    // Ready stance at the start line, bobbing down and up (ping-pong 0,1,2,1).
    {"start0",  4,   6,  4,  -6,  4,   12, 15,  -12, 15,    0, GROUNDED, NORMAL},
    {"start1", 14,  22, 30,  -8, 26,  -25, 50,   25, 45,    0, GROUNDED, NORMAL},
    {"start2", 26,  38, 58, -14, 42,  -45, 70,   35, 60,    0, GROUNDED, NORMAL},
    // Run cycle (0,1,2,1): contact, passing, opposite contact.
    {"run0",   16,  38, 14, -32, 48,  -40, 80,   42, 70,    0, GROUNDED, NORMAL},
    {"run1",   13,   2, 70,   8,  8,    8, 85,   -8, 85,    0, GROUNDED, NORMAL},
    {"run2",   16, -32, 48,  38, 14,   42, 70,  -40, 80,    0, GROUNDED, NORMAL},
    // Vault: take-off crouch, rising, diving at the box, hands on the box, pushing off, flying, landed.
    {"jump0",  30,  30, 60,  10, 50,  -70, 20,  -60, 20,    0, GROUNDED, NORMAL},
    {"jump1",   8,  70, 80, -15, 20,  160, 10,  140, 10,    0, AIRBORNE, NORMAL},
    {"jump2",  55, -25, 30, -40, 25,  110, -5,  100, -5,    0, AIRBORNE, NORMAL},
    {"jump3",  70,  95,  0,  80,  0,   10,  0,   -5,  0,    0, AIRBORNE, NORMAL},
    {"jump4",  20,  85, 10,  75, 10,  -60,  0,  -80,  0,    0, AIRBORNE, NORMAL},
    {"jump5",  -5,  25, 45,   5, 60,  135,-10,  115,-10,    0, AIRBORNE, HAPPY},
    {"jump6",   0,  14,  4, -14,  4,  150,  0, -150,  0,    0, GROUNDED, HAPPY},
    // Crash and fall: recoil, tipping back, sitting, lying dizzy.
    {"miss0", -25,  25, 20,  -5, 25,  165, 35, -150,-35,    0, GROUNDED, DIZZY},
    {"miss1", -25,  25, 20,  -5, 25,  165, 35, -150,-35,  -30, GROUNDED, DIZZY},
    {"miss2", -20,  50, 30,  30, 40,  160, 20, -140,-20,  -55, GROUNDED, DIZZY},
    {"miss3", -10,  80, 70,  70, 80,  -40, 10,  -60, 10,  -20, GROUNDED, DIZZY},
    {"miss4",   0,  30, 40,  10, 30,  170, 20, -170, 20,  -90, GROUNDED, DIZZY},
    {"miss5",   0,   5,  5,  -5,  5,  175,  0,  160,  0,  -90, GROUNDED, DIZZY},
    // Victory dance, eight distinct moves.
    {"dance0",  0,  14,  4, -14,  4,  150,  0, -150,  0,    0, GROUNDED, HAPPY},
    {"dance1", -6,  10,  0, -20, 40,  135, 30,  -60,-80,    0, GROUNDED, HAPPY},
    {"dance2",  0,  70, 85,  -2,  0,  178,  0, -178,  0,    0, GROUNDED, HAPPY},
    {"dance3",  0,  16,  0, -16,  0,   90,  0,  -90,  0,    0, GROUNDED, HAPPY},
    {"dance4",  4,  30, 60, -10, 55,   40,100,  -40,-100,   0, GROUNDED, HAPPY},
    {"dance5",  6,  20, 40, -10,  0,   60, 80, -135,-30,    0, GROUNDED, HAPPY},
    {"dance6",  0,  -2,  0,  70, 85,  178,  0, -178,  0,    0, GROUNDED, HAPPY},
    {"dance7",  0,  20, 10, -20, 10,  120, 60, -120,-60,    0, GROUNDED, HAPPY},
    // Hop over an obstacle: crouch, knees up, tuck, reach down.
    {"ojump0", 22,  25, 50,   0, 45,  -60, 30,  -40, 30,    0, GROUNDED, NORMAL},
    {"ojump1", 12,  75, 95,  40,100,  150, 20,  120, 20,    0, AIRBORNE, NORMAL},
    {"ojump2", 20,  95,120,  80,125,   60, 40,   40, 40,    0, AIRBORNE, NORMAL},
    {"ojump3", 10,  35, 25, -10, 30,  100, 10,   70, 10,    0, AIRBORNE, NORMAL},
    // Somersault over a high box (the play also rotates these frames).
    {"over0",   0,   5,  0,  -5,  0,  175,  0,  170,  0,    0, AIRBORNE, HAPPY},
    {"over1",  35, 120,140, 110,140,   90, 80,   80, 80,    0, AIRBORNE, NORMAL},
    {"over2",  50, 130,150, 120,150,  100, 60,   90, 60,    0, AIRBORNE, NORMAL},
    {"over3",  30, 100,100,  90,110,  140, 20,  120, 20,    0, AIRBORNE, NORMAL},
    {"over4",  15,  60, 40,  45, 50,   95,  0,   80,  0,    0, AIRBORNE, NORMAL},
    {"over5",   0,  20, 10,   0, 15,  160,  0, -160,  0,    0, AIRBORNE, HAPPY},
};
// clang-format on

struct P {
    double x, y;
};

P add(P a, P b) {
    return {a.x + b.x, a.y + b.y};
}
P dirDown(double deg, double len) {
    double a = deg * kPi / 180;
    return {std::sin(a) * len, -std::cos(a) * len};
}
P dirUp(double deg, double len) {
    double a = deg * kPi / 180;
    return {std::sin(a) * len, std::cos(a) * len};
}

// Figure dimensions in points before the common scale.
constexpr double kThigh = 6.2, kShin = 5.8, kTorso = 7.6, kUpperArm = 4.6, kForearm = 4.4, kHeadR = 4.9;
constexpr double kLimbW = 2.4, kTorsoW = 5.0, kOutline = 0.8, kScale = 0.9;

struct Skeleton {
    P hip, neck, shoulder, head, kneeN, ankleN, toeN, kneeF, ankleF, toeF, elbowN, wristN, elbowF, wristF;
    std::vector<P*> all() {
        return {&hip,   &neck,   &shoulder, &head,   &kneeN,  &ankleN, &toeN,
                &kneeF, &ankleF, &toeF,     &elbowN, &wristN, &elbowF, &wristF};
    }
};

Skeleton build(const Pose& p) {
    Skeleton s{};
    s.hip = {0, 0};
    s.neck = add(s.hip, dirUp(p.lean, kTorso));
    s.shoulder = add(s.hip, dirUp(p.lean, kTorso - 1.0));
    s.head = add(s.neck, dirUp(p.lean * 0.6, kHeadR + 0.6));
    s.kneeN = add(s.hip, dirDown(p.thighN, kThigh));
    s.ankleN = add(s.kneeN, dirDown(p.thighN - p.kneeN, kShin));
    s.toeN = add(s.ankleN, dirDown(p.thighN - p.kneeN + 90, 2.2));
    s.kneeF = add(s.hip, dirDown(p.thighF, kThigh));
    s.ankleF = add(s.kneeF, dirDown(p.thighF - p.kneeF, kShin));
    s.toeF = add(s.ankleF, dirDown(p.thighF - p.kneeF + 90, 2.2));
    s.elbowN = add(s.shoulder, dirDown(p.armN, kUpperArm));
    s.wristN = add(s.elbowN, dirDown(p.armN + p.elbowN, kForearm));
    s.elbowF = add(s.shoulder, dirDown(p.armF, kUpperArm));
    s.wristF = add(s.elbowF, dirDown(p.armF + p.elbowF, kForearm));
    if (p.rot != 0) {
        double r = p.rot * kPi / 180, c = std::cos(r), sn = std::sin(r);
        for (P* q : s.all()) {
            P o = *q;
            *q = {o.x * c + o.y * sn, -o.x * sn + o.y * c};
        }
    }
    return s;
}

void segment(cairo_t* cr, P a, P b, double w, double r, double g, double bl) {
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_move_to(cr, a.x, a.y);
    cairo_line_to(cr, b.x, b.y);
    cairo_set_line_width(cr, w + 2 * kOutline);
    cairo_set_source_rgb(cr, 0x1e / 255.0, 0x1e / 255.0, 0x28 / 255.0);
    cairo_stroke(cr);
    cairo_move_to(cr, a.x, a.y);
    cairo_line_to(cr, b.x, b.y);
    cairo_set_line_width(cr, w);
    cairo_set_source_rgb(cr, r, g, bl);
    cairo_stroke(cr);
}

void polyline(cairo_t* cr, std::initializer_list<P> pts, double w, double r, double g, double b) {
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    for (int pass = 0; pass < 2; ++pass) {
        bool first = true;
        for (P p : pts) {
            if (first)
                cairo_move_to(cr, p.x, p.y);
            else
                cairo_line_to(cr, p.x, p.y);
            first = false;
        }
        if (pass == 0) {
            cairo_set_line_width(cr, w + 2 * kOutline);
            cairo_set_source_rgb(cr, 0x1e / 255.0, 0x1e / 255.0, 0x28 / 255.0);
        } else {
            cairo_set_line_width(cr, w);
            cairo_set_source_rgb(cr, r, g, b);
        }
        cairo_stroke(cr);
    }
}

} // namespace

bool drawRunner(cairo_t* cr, double w, double h, const std::string& pose) {
    const Pose* p = nullptr;
    for (const auto& q : kPoses)
        if (pose == q.name)
            p = &q;
    if (!p)
        return false;
    Skeleton s = build(*p);
    // Ink bounds (limbs have width, the head a radius), in figure units with y up.
    double pad = kLimbW / 2 + kOutline;
    double minX = 1e9, maxX = -1e9, minY = 1e9, maxY = -1e9;
    for (P* q : s.all()) {
        double r = (q == &s.head) ? kHeadR + kOutline + 0.8 : pad;
        minX = std::min(minX, q->x - r);
        maxX = std::max(maxX, q->x + r);
        minY = std::min(minY, q->y - r);
        maxY = std::max(maxY, q->y + r);
    }
    double k = kScale;
    double need = std::max((maxX - minX) * k / (w - 0.4), (maxY - minY) * k / (h - 0.4));
    if (need > 1)
        k /= need; // only an unusually wide or tall pose shrinks
    // The hip stays on the centre line unless that would cut the figure off.
    double ox = w / 2;
    if (ox + minX * k < 0.2)
        ox = 0.2 - minX * k;
    if (ox + maxX * k > w - 0.2)
        ox = w - 0.2 - maxX * k;
    double baseY; // canvas y of the hip (y down)
    if (p->place == GROUNDED)
        baseY = h - 0.2 + minY * k;
    else
        baseY = h / 2 + (maxY + minY) / 2 * k;
    cairo_save(cr);
    cairo_translate(cr, ox, baseY);
    cairo_scale(cr, k, -k);

    const double skin[3] = {0.96, 0.77, 0.61}, skinFar[3] = {0.82, 0.63, 0.49};
    const double shorts[3] = {0.17, 0.3, 0.72}, shoe[3] = {0.85, 0.2, 0.17}, shirt[3] = {1, 1, 1};
    // Far side first, so the near limbs overlap it.
    polyline(cr, {s.shoulder, s.elbowF, s.wristF}, kLimbW * 0.9, skinFar[0], skinFar[1], skinFar[2]);
    polyline(cr, {s.hip, s.kneeF, s.ankleF}, kLimbW, skinFar[0], skinFar[1], skinFar[2]);
    segment(cr, s.ankleF, s.toeF, kLimbW, shoe[0] * 0.8, shoe[1] * 0.8, shoe[2] * 0.8);
    P thighF = {s.hip.x + (s.kneeF.x - s.hip.x) * 0.45, s.hip.y + (s.kneeF.y - s.hip.y) * 0.45};
    segment(cr, s.hip, thighF, kLimbW + 1.2, shorts[0] * 0.8, shorts[1] * 0.8, shorts[2] * 0.8);
    segment(cr, s.hip, s.neck, kTorsoW, shirt[0], shirt[1], shirt[2]);
    polyline(cr, {s.hip, s.kneeN, s.ankleN}, kLimbW, skin[0], skin[1], skin[2]);
    segment(cr, s.ankleN, s.toeN, kLimbW, shoe[0], shoe[1], shoe[2]);
    P thighN = {s.hip.x + (s.kneeN.x - s.hip.x) * 0.45, s.hip.y + (s.kneeN.y - s.hip.y) * 0.45};
    segment(cr, s.hip, thighN, kLimbW + 1.2, shorts[0], shorts[1], shorts[2]);
    polyline(cr, {s.shoulder, s.elbowN, s.wristN}, kLimbW * 0.9, skin[0], skin[1], skin[2]);

    // Head with hair, headband and a face looking forward along the torso.
    double tilt = (p->lean * 0.6 + p->rot) * kPi / 180;
    cairo_arc(cr, s.head.x, s.head.y, kHeadR, 0, 2 * kPi);
    cairo_set_source_rgb(cr, skin[0], skin[1], skin[2]);
    cairo_fill_preserve(cr);
    cairo_set_line_width(cr, kOutline * 1.4);
    cairo_set_source_rgb(cr, 0x1e / 255.0, 0x1e / 255.0, 0x28 / 255.0);
    cairo_stroke(cr);
    // Hair covers the back and top of the head.
    double up = kPi / 2 - tilt;
    cairo_new_path(cr);
    cairo_arc(cr, s.head.x, s.head.y, kHeadR, up - 0.3, up + 1.9);
    cairo_close_path(cr);
    cairo_set_source_rgb(cr, 0.23, 0.16, 0.1);
    cairo_fill(cr);
    // Headband across the forehead.
    cairo_set_line_width(cr, 1.1);
    cairo_set_source_rgb(cr, shoe[0], shoe[1], shoe[2]);
    cairo_arc(cr, s.head.x, s.head.y, kHeadR - 0.55, up - 0.9, up + 0.2);
    cairo_stroke(cr);
    double fwd = -tilt; // direction the face looks
    P eye = {s.head.x + std::cos(fwd) * 1.9 - std::sin(fwd) * 0.3,
             s.head.y + std::sin(fwd) * 1.9 + std::cos(fwd) * 0.3};
    cairo_set_source_rgb(cr, 0x1e / 255.0, 0x1e / 255.0, 0x28 / 255.0);
    if (p->face == DIZZY) {
        cairo_set_line_width(cr, 0.6);
        cairo_move_to(cr, eye.x - 0.8, eye.y - 0.8);
        cairo_line_to(cr, eye.x + 0.8, eye.y + 0.8);
        cairo_move_to(cr, eye.x - 0.8, eye.y + 0.8);
        cairo_line_to(cr, eye.x + 0.8, eye.y - 0.8);
        cairo_stroke(cr);
    } else if (p->face == HAPPY) {
        cairo_set_line_width(cr, 0.6);
        cairo_arc(cr, eye.x, eye.y - 0.4, 0.8, 0.2, kPi - 0.2);
        cairo_stroke(cr);
    } else {
        cairo_arc(cr, eye.x, eye.y, 0.65, 0, 2 * kPi);
        cairo_fill(cr);
    }
    cairo_restore(cr);

    if (p->face == DIZZY) {
        // Little stars over a dazed runner, in canvas space so they stay upright.
        double hx = ox + s.head.x * k, hy = baseY - s.head.y * k;
        for (int i = 0; i < 2; ++i) {
            double cx = std::clamp(hx + (i ? 3.5 : -3.5), 2.0, w - 2.0);
            double cy = std::clamp(hy - kHeadR * k - 2.2, 2.0, h - 2.0);
            cairo_new_path(cr);
            for (int j = 0; j < 10; ++j) {
                double a = -kPi / 2 + j * kPi / 5, rr = j % 2 ? 0.8 : 1.9;
                if (j == 0)
                    cairo_move_to(cr, cx + rr * std::cos(a), cy + rr * std::sin(a));
                else
                    cairo_line_to(cr, cx + rr * std::cos(a), cy + rr * std::sin(a));
            }
            cairo_close_path(cr);
            cairo_set_source_rgb(cr, 1, 0.85, 0.15);
            cairo_fill_preserve(cr);
            cairo_set_line_width(cr, 0.4);
            cairo_set_source_rgb(cr, 0x1e / 255.0, 0x1e / 255.0, 0x28 / 255.0);
            cairo_stroke(cr);
        }
    }
    return true;
}

} // namespace assetgen
