/*
 * Procedural texture painters that each return an Image. Tiling fills (forest floor, glade ground,
 * bark) come from noise with period arguments tied to their scale factors. Cut-out sprites (leaf
 * sprigs, grass clumps, the tree line) start from transparent black and are built from
 * anti-aliased shapes. PaintShape is the shared rasteriser: it evaluates a caller's signed
 * distance and shade over a padded box, composites by coverage, and can wrap across edges. Later
 * shapes blend over earlier ones, so drawing order decides what lies on top. Sprite painters
 * finish with BleedColour, which recolours partly transparent texels so filtering at cut edges
 * stays free of dark fringes.
 */
#include "Textures.h"

#include "Noise.h"
#include "Rng.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace {
constexpr double kPiL = 3.14159265358979323846;
}

namespace Textures {
namespace {

// Unlike the sky's Mix, t is not clamped and alpha is interpolated too.
Rgba Mix(const Rgba& a, const Rgba& b, double t)
{
    float f = static_cast<float>(t);
    return Rgba{a.r + (b.r - a.r) * f, a.g + (b.g - a.g) * f, a.b + (b.b - a.b) * f, a.a + (b.a - a.a) * f};
}

// Alpha is left unchanged.
Rgba Scale(const Rgba& c, double s)
{
    float f = static_cast<float>(s);
    return Rgba{c.r * f, c.g * f, c.b * f, c.a};
}

// Builds an opaque colour.
Rgba C(double r, double g, double b) { return Rgba{float(r), float(g), float(b), 1.f}; }

// Paints a filled, anti-aliased shape given by a signed distance function
// (negative inside) in pixel units over a bounding box.
template <class Sdf, class Shade>
void PaintShape(Image& img, double x0, double y0, double x1, double y1, Sdf sdf, Shade shade, bool wrapX,
                bool wrapY = false)
{
    // The box grows by one pixel on each side. Coverage only reaches zero at d = +0.5, so the
    // anti-aliased rim may lie just outside the box.
    int ix0 = static_cast<int>(std::floor(x0)) - 1, ix1 = static_cast<int>(std::ceil(x1)) + 1;
    int iy0 = static_cast<int>(std::floor(y0)) - 1, iy1 = static_cast<int>(std::ceil(y1)) + 1;
    // Without wrapY, rows are clipped to the image. Without wrapX, each column outside it is
    // skipped.
    if (!wrapY) {
        iy0 = std::max(0, iy0);
        iy1 = std::min(img.Height() - 1, iy1);
    }
    for (int yi = iy0; yi <= iy1; ++yi) {
        // This is a positive modulo: with a height of 256, yi = -1 gives ((-1 % 256) + 256) % 256
        // = 255.
        int y = wrapY ? ((yi % img.Height()) + img.Height()) % img.Height() : yi;
        for (int xi = ix0; xi <= ix1; ++xi) {
            int x = xi;
            if (wrapX)
                x = ((x % img.Width()) + img.Width()) % img.Width();
            else if (x < 0 || x >= img.Width())
                continue;
            // The shape is evaluated at unwrapped coordinates, so a shape crossing an edge
            // continues on the opposite side of a tiling image.
            double d = sdf(xi + 0.5, yi + 0.5);
            // Coverage ramps linearly across one pixel: d = -0.5 gives 1, d = 0 gives 0.5, and d =
            // 0.5 or more gives nothing.
            double cover = Clamp01(0.5 - d);
            if (cover <= 0.0)
                continue;
            Rgba c = shade(xi + 0.5, yi + 0.5, d);
            Rgba& dst = img.At(x, y);
            // The effective opacity is coverage times the shade's alpha. Over transparent black
            // this leaves colour multiplied by alpha, which BleedColour later divides back out.
            float a = static_cast<float>(cover) * c.a;
            dst.r = dst.r * (1 - a) + c.r * a;
            dst.g = dst.g * (1 - a) + c.g * a;
            dst.b = dst.b * (1 - a) + c.b * a;
            dst.a = dst.a + (1 - dst.a) * a;
        }
    }
}

// Projects p onto segment a–b, clamps the parameter t to 0..1, and returns t through the
// reference. A zero-length segment gives t = 0 and the distance to a. With a = (0,0), b = (10,0)
// and p = (15,3), t clamps to 1 and the result is √34 ≈ 5.83.
double SegmentDistance(double px, double py, double ax, double ay, double bx, double by, double& t)
{
    double vx = bx - ax, vy = by - ay;
    double l2 = vx * vx + vy * vy;
    t = l2 > 0 ? Clamp01(((px - ax) * vx + (py - ay) * vy) / l2) : 0.0;
    double dx = px - (ax + vx * t), dy = py - (ay + vy * t);
    return std::sqrt(dx * dx + dy * dy);
}

// Transparent texels take the average colour of the opaque ones, so that
// filtering at the edges of alpha-tested shapes shows no dark fringe.
void BleedColour(Image& img)
{
    // These are alpha-weighted colour sums over every texel.
    double r = 0, g = 0, b = 0, w = 0;
    for (int y = 0; y < img.Height(); ++y)
        for (int x = 0; x < img.Width(); ++x) {
            const Rgba& p = img.At(x, y);
            r += p.r * p.a; g += p.g * p.a; b += p.b * p.a; w += p.a;
        }
    // A fully transparent image is left as it is.
    if (w <= 0)
        return;
    Rgba avg = C(r / w, g / w, b / w);
    for (int y = 0; y < img.Height(); ++y)
        for (int x = 0; x < img.Width(); ++x) {
            Rgba& p = img.At(x, y);
            // Opaque texels are never touched.
            if (p.a < 1.f) {
                // Colour was blended over black: undo and blend toward the average.
                float a = p.a;
                Rgba own = a > 0.f ? Rgba{p.r / a, p.g / a, p.b / a, a} : avg;
                // From alpha 0.5 up, the texel keeps its own unblended colour; below that it moves
                // toward the average. At alpha 0.25 it is half average, and at alpha 0 it is all
                // average.
                Rgba m = Mix(avg, own, Clamp01(a * 2.0));
                p = Rgba{m.r, m.g, m.b, a};
            }
        }
}

} // namespace

Image ForestFloor(int size, uint32_t seed)
{
    Image img(size, size);
    const int P = 4; // lattice period of the base noise
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            double u = double(x) / size, v = double(y) / size;
            // Each fill uses noise whose period arguments equal its scale factors, here 4 and 4, 3
            // and 3, and 256 and 256.
            double soil = Noise::Fbm2(u * P, v * P, 5, P, P, seed);
            double moss = Noise::Fbm2(u * 3, v * 3, 4, 3, 3, seed + 11);
            // The soil noise is shifted by 0.5 and clamped to pick between dark and light soil.
            Rgba c = Mix(C(0.26, 0.20, 0.14), C(0.40, 0.32, 0.22), Clamp01(0.5 + soil));
            // Moss fades in as its noise goes from 0.2 to 0.5, covering at most 70%.
            c = Mix(c, C(0.30, 0.38, 0.16), SmoothStep(0.2, 0.5, moss) * 0.7);
            double grain = Noise::Gradient2(u * 256, v * 256, 256, 256, seed + 13);
            img.At(x, y) = Scale(c, 0.9 + 0.15 * grain);
        }
    }
    // Fallen leaves and twigs scattered over the soil, thinner where moss grows.
    Rng rng(seed + 21);
    double s = size;
    // There are 5200 leaf attempts in all; the moss test below rejects some of them.
    for (int i = 0; i < 5200; ++i) {
        double cx = rng.Unit() * s, cy = rng.Unit() * s;
        double moss = Noise::Fbm2(cx / s * 3, cy / s * 3, 4, 3, 3, seed + 11);
        // This re-evaluates the same moss noise at the leaf centre. Where moss exceeds 0.3, 80% of
        // the attempts are dropped, so those areas keep about a fifth of the leaves.
        if (moss > 0.3 && rng.Unit() < 0.8)
            continue;
        // Leaf length is 1.2–2.6% of the texture size, for example 12–27 px at 1024, and width is
        // 35–55% of the length.
        double ang = rng.Range(0, 2 * kPiL), len = rng.Range(0.012, 0.026) * s, wid = len * rng.Range(0.35, 0.55);
        double ca = std::cos(ang), sa = std::sin(ang);
        double tint = rng.Unit();
        Rgba col = Mix(C(0.50, 0.32, 0.14), C(0.70, 0.52, 0.24), tint);
        if (rng.Unit() < 0.25)
            col = C(0.36, 0.23, 0.13);
        // Both colour overrides may hit, in which case the olive one wins.
        if (rng.Unit() < 0.1)
            col = C(0.58, 0.56, 0.28);
        double lit = rng.Range(0.75, 1.1);
        // Both wrap flags are on, so leaves crossing an edge reappear opposite and the floor
        // tiles.
        PaintShape(
            img, cx - len, cy - len, cx + len, cy + len,
            [=](double px, double py) {
                double dx = px - cx, dy = py - cy;
                double along = (dx * ca + dy * sa) / len, across = (-dx * sa + dy * ca) / wid;
                // In leaf-local units, the half-width follows an ellipse: 0.5 at the centre and 0
                // at along = ±0.5. The larger of the side excess and the end excess, each scaled
                // back to pixels, approximates the distance.
                double half = 0.5 * std::sqrt(std::max(0.0, 1.0 - along * along * 4.0));
                return std::max((std::fabs(across) - half) * wid, (std::fabs(along) - 0.5) * len);
            },
            [=](double px, double py, double d) {
                double dx = px - cx, dy = py - cy;
                double across = (-dx * sa + dy * ca) / wid;
                // Colour darkens up to 30% across the last 2 px inside the outline.
                Rgba c = Scale(col, lit * (1.0 - 0.3 * SmoothStep(-2.0, 0.0, d)));
                // A midrib darkening is added near across = 0.
                return Mix(c, Scale(c, 0.7), SmoothStep(0.08, 0.0, std::fabs(across)) * 0.6);
            },
            true, true);
    }
    // The 90 twigs are drawn after the leaves, so they lie on top. Each is a capsule of radius w
    // around a segment 3–9% of the size long.
    for (int i = 0; i < 90; ++i) {
        double ax = rng.Unit() * s, ay = rng.Unit() * s, ang = rng.Range(0, 2 * kPiL), len = rng.Range(0.03, 0.09) * s;
        double bx = ax + std::cos(ang) * len, by = ay + std::sin(ang) * len, w = rng.Range(0.002, 0.004) * s;
        PaintShape(
            img, std::min(ax, bx) - w, std::min(ay, by) - w, std::max(ax, bx) + w, std::max(ay, by) + w,
            [=](double px, double py) {
                double t;
                return SegmentDistance(px, py, ax, ay, bx, by, t) - w;
            },
            [](double, double, double) { return C(0.24, 0.17, 0.11); }, true, true);
    }
    return img;
}

// Same scheme as ForestFloor: grass-green base noise, soil patches, fine noise and streaks, all
// periodic.
Image GladeGround(int size, uint32_t seed)
{
    Image img(size, size);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            double u = double(x) / size, v = double(y) / size;
            double n = Noise::Fbm2(u * 4, v * 4, 5, 4, 4, seed);
            double fine = Noise::Fbm2(u * 64, v * 64, 2, 64, 64, seed + 1);
            Rgba c = Mix(C(0.30, 0.40, 0.14), C(0.42, 0.50, 0.20), Clamp01(0.5 + n));
            double soil = SmoothStep(0.25, 0.5, Noise::Fbm2(u * 8, v * 8, 3, 8, 8, seed + 2));
            c = Mix(c, C(0.40, 0.33, 0.22), soil * 0.6);
            // Short blades as streaks.
            double streak = Noise::Gradient2(u * 300, v * 60, 300, 60, seed + 3);
            // The brightness factor comes from fine noise plus the streaks.
            img.At(x, y) = Scale(c, 0.85 + 0.15 * fine + 0.12 * streak);
        }
    }
    return img;
}

Image Bark(BarkKind kind, int width, int height, uint32_t seed)
{
    Image img(width, height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            double u = double(x) / width, v = double(y) / height;
            Rgba c;
            if (kind == BarkKind::Oak) {
                // Long vertical ridges split by deep, wavering furrows.
                double warp = 0.05 * Noise::Fbm2(u * 3, v * 6, 3, 3, 6, seed + 1);
                // Worley cells at 14 across by 3 down make tall, narrow plates. A small warp of u
                // makes their edges waver.
                Noise::Cell plate = Noise::Worley2((u + warp) * 14, v * 3, 14, 3, seed);
                // f2 − f1 is near 0 on cell borders, so furrow is 0 (dark) there and reaches 1
                // once 0.22 inside a plate.
                double furrow = SmoothStep(0.0, 0.22, plate.f2 - plate.f1);
                double ridge = 0.5 + 0.5 * Noise::Fbm2(u * 24, v * 3, 4, 24, 3, seed + 2);
                double depth = furrow * (0.55 + 0.45 * ridge);
                // The low byte of the plate id gives each plate its own shade between the two
                // barks.
                Rgba light = Mix(C(0.36, 0.31, 0.25), C(0.50, 0.44, 0.36), (plate.id & 255) / 255.0);
                c = Mix(C(0.08, 0.06, 0.05), light, depth);
                double flake = Noise::Gradient2(u * 40, v * 20, 40, 20, seed + 6);
                // Flakes and lichen are multiplied by furrow, so they appear only on plate faces.
                c = Scale(c, 0.9 + 0.18 * flake * furrow);
                double lichen = SmoothStep(0.3, 0.6, Noise::Fbm2(u * 6, v * 3, 4, 6, 3, seed + 4));
                c = Mix(c, C(0.45, 0.52, 0.36), lichen * furrow * 0.45);
            } else {
                // Smooth grey skin with faint horizontal marks and patches.
                double n = Noise::Fbm2(u * 6, v * 3, 5, 6, 3, seed);
                c = Mix(C(0.36, 0.36, 0.34), C(0.50, 0.50, 0.47), Clamp01(0.5 + n));
                // The frequency is 8 across but 90 down, giving thin horizontal bands. Their peaks
                // darken the skin by up to 25%.
                double mark = Noise::Gradient2(u * 8, v * 90, 8, 90, seed + 3);
                c = Scale(c, 1.0 - 0.25 * SmoothStep(0.55, 0.8, mark));
                double patch = SmoothStep(0.25, 0.55, Noise::Fbm2(u * 5, v * 2.5, 4, 5, 2, seed + 5));
                c = Mix(c, C(0.36, 0.45, 0.30), patch * 0.6);
                double dark = SmoothStep(0.35, 0.6, Noise::Fbm2(u * 3, v * 6, 3, 3, 6, seed + 7));
                c = Mix(c, C(0.25, 0.25, 0.24), dark * 0.5);
            }
            // The same fine grain applies to both kinds.
            double grain = Noise::Gradient2(u * 128, v * 128, 128, 128, seed + 9);
            img.At(x, y) = Scale(c, 0.93 + 0.1 * grain);
        }
    }
    return img;
}

Image LeafSprig(LeafKind kind, int size, uint32_t seed)
{
    Image img(size, size, Rgba{0, 0, 0, 0});
    Rng rng(seed);
    double s = size;
    // A twig from the bottom centre that forks twice; leaves along every piece.
    struct Twig {
        double ax, ay, bx, by;
    };
    std::vector<Twig> twigs;
    double baseX = 0.5 * s, baseY = 0.98 * s;
    // The main stem rises from the bottom centre to 12% from the top, with a small random sideways
    // offset at its end.
    twigs.push_back({baseX, baseY, 0.5 * s + rng.Range(-0.05, 0.05) * s, 0.12 * s});
    for (int i = 0; i < 4; ++i) {
        // Side twigs start 25%, 42%, 59% and 76% of the way up the main stem and alternate left
        // and right.
        double t = 0.25 + 0.17 * i;
        const Twig& m = twigs[0];
        double ax = m.ax + (m.bx - m.ax) * t, ay = m.ay + (m.by - m.ay) * t;
        double side = (i % 2 == 0) ? -1 : 1;
        // Lengths run from 0.42·s down to 0.24·s. The direction (0.8, -0.6) is a unit vector, so
        // len is the true length.
        double len = (0.42 - 0.06 * i) * s;
        twigs.push_back({ax, ay, ax + side * len * 0.8, ay - len * 0.6});
    }
    std::vector<std::array<double, 5>> leaves; // x, y, angle, length, width
    for (const Twig& t : twigs) {
        double dx = t.bx - t.ax, dy = t.by - t.ay;
        double len = std::sqrt(dx * dx + dy * dy), ang = std::atan2(dy, dx);
        // Leaf stations are about 0.07·s apart. The main stem, about 0.86·s long, gets 12 + 2 =
        // 14.
        int n = static_cast<int>(len / (0.07 * s)) + 2;
        // k starts at 1, so there is no pair at a twig's base. The last station also receives a
        // leaf pointing along the twig.
        for (int k = 1; k <= n; ++k) {
            double f = double(k) / n;
            double x = t.ax + dx * f, y = t.ay + dy * f;
            for (int side = -1; side <= 1; side += 2) {
                double a = ang + side * rng.Range(0.6, 1.1) + rng.Range(-0.2, 0.2);
                // Leaves shrink along the twig by a factor of 1.05 − 0.3·f, reaching 0.75 at the
                // tip.
                double l = (kind == LeafKind::Oak ? 0.17 : 0.15) * s * rng.Range(0.75, 1.1) * (1.05 - 0.3 * f);
                leaves.push_back({x, y, a, l, l * (kind == LeafKind::Oak ? 0.5 : 0.55)});
            }
            if (k == n)
                leaves.push_back({t.bx, t.by, ang + rng.Range(-0.2, 0.2), 0.15 * s, 0.08 * s});
        }
    }
    // Stems under the leaves.
    for (const Twig& t : twigs) {
        // Stems are painted first, so the leaves cover them. They are clipped at the image edges.
        double w = 0.008 * s;
        PaintShape(
            img, std::min(t.ax, t.bx) - w, std::min(t.ay, t.by) - w, std::max(t.ax, t.bx) + w,
            std::max(t.ay, t.by) + w,
            [&](double px, double py) {
                double tt;
                return SegmentDistance(px, py, t.ax, t.ay, t.bx, t.by, tt) - w;
            },
            [&](double, double, double) { return C(0.28, 0.22, 0.12); }, false);
    }
    Rgba base = kind == LeafKind::Oak ? C(0.20, 0.36, 0.10) : C(0.34, 0.50, 0.14);
    Rgba light = kind == LeafKind::Oak ? C(0.36, 0.52, 0.18) : C(0.58, 0.70, 0.26);
    for (const auto& l : leaves) {
        double ca = std::cos(l[2]), sa = std::sin(l[2]);
        double len = l[3], wid = l[4];
        double tint = rng.Unit();
        double lit = rng.Range(0.75, 1.15);
        // cx, cy is the leaf's midpoint, so a box of ±len around it holds the whole leaf.
        double cx = l[0] + ca * len * 0.5, cy = l[1] + sa * len * 0.5;
        auto local = [=](double px, double py, double& along, double& across) {
            double dx = px - l[0], dy = py - l[1];
            along = (dx * ca + dy * sa) / len;  // 0 at the stalk, 1 at the tip
            across = (-dx * sa + dy * ca) / wid; // -0.5 .. 0.5 at the widest
        };
        // The half-width follows sin(π·along) raised to 0.8, which is fuller than a sine. It is
        // scaled by 1 − 0.25·along, which shifts the widest point toward the stalk.
        auto sdf = [=](double px, double py) {
            double along, across;
            local(px, py, along, across);
            // Leaf outline: widest a little before the middle, pointed tip;
            // oak leaves get wavy lobes.
            double half = 0.5 * std::pow(std::max(0.0, std::sin(kPiL * std::clamp(along, 0.0, 1.0))), 0.8) *
                          (1.0 - 0.25 * along);
            // cos(6π·along) gives three waves along an oak leaf, so the half-width swings between
            // 60% and 100%.
            if (kind == LeafKind::Oak)
                half *= 0.8 + 0.2 * std::cos(along * 6 * kPiL * 2 / 2);
            double outside = std::fabs(across) - half;
            // endOut is positive before the stalk or past the tip, which cuts the leaf off at both
            // ends.
            double endOut = std::max(-along, along - 1.0);
            return std::max(outside * wid, endOut * len);
        };
        auto shade = [=](double px, double py, double d) {
            double along, across;
            local(px, py, along, across);
            // Leaves grow lighter with a per-leaf tint and toward the centreline.
            Rgba c = Mix(base, light, Clamp01(tint * 0.8 + 0.4 * (0.5 - std::fabs(across))));
            c = Scale(c, lit);
            double rib = SmoothStep(0.06, 0.0, std::fabs(across));
            c = Mix(c, Scale(c, 1.25), rib * 0.6);
            // Leaves darken up to 35% within 3 px of the outline.
            double edge = SmoothStep(-3.0, 0.0, d);
            return Scale(c, 1.0 - 0.35 * edge);
        };
        PaintShape(img, cx - len, cy - len, cx + len, cy + len, sdf, shade, false);
    }
    // Bleeding runs once, after every shape is drawn.
    BleedColour(img);
    return img;
}

Image GrassClump(GrassKind kind, int width, int height, uint32_t seed)
{
    Image img(width, height, Rgba{0, 0, 0, 0});
    Rng rng(seed);
    double W = width, H = height;
    // The blade grows from the bottom row. In image coordinates -π/2 points straight up, and lean
    // tilts that angle. The lambda returns the tip, which seed heads and flowers use. It takes
    // random numbers from rng, so the call order fixes the result.
    auto blade = [&](double rootX, double lean, double len, double baseWidth, Rgba root, Rgba tip) {
        // A tapered, bending blade from the bottom edge drawn as segments.
        const int steps = 14;
        double x = rootX, y = H - 1, ang = -kPiL / 2 + lean;
        double bend = lean * 0.9 + rng.Range(-0.05, 0.05);
        for (int i = 0; i < steps; ++i) {
            double t0 = double(i) / steps, t1 = double(i + 1) / steps;
            double seg = len / steps;
            double nx = x + std::cos(ang) * seg, ny = y + std::sin(ang) * seg;
            // Width tapers linearly to 5% of the base at the tip.
            double w0 = baseWidth * (1 - t0 * 0.95), w1 = baseWidth * (1 - t1 * 0.95);
            double ax = x, ay = y;
            Rgba c0 = Mix(root, tip, t0);
            PaintShape(
                img, std::min(ax, nx) - w0, std::min(ay, ny) - w0, std::max(ax, nx) + w0, std::max(ay, ny) + w0,
                [&](double px, double py) {
                    double tt;
                    double d = SegmentDistance(px, py, ax, ay, nx, ny, tt);
                    // The radius is interpolated along the segment by tt, giving a tapered
                    // capsule.
                    return d - (w0 + (w1 - w0) * tt) * 0.5;
                },
                [&](double, double, double d) { return Scale(c0, 1.0 - 0.25 * SmoothStep(-1.0, 0.0, d)); }, false);
            x = nx;
            y = ny;
            // The turn grows toward the tip. Across 14 steps the total is bend/14·(7 + 6.5), about
            // 0.96·bend.
            ang += bend / steps * (0.5 + t0);
        }
        return std::pair<double, double>(x, y);
    };
    switch (kind) {
    case GrassKind::Blades:
        for (int i = 0; i < 120; ++i) {
            double rx = rng.Range(0.06, 0.94) * W;
            // Blades lean away from the centre: a root at 6% of the width gets about -0.40 plus
            // jitter.
            double lean = (rx / W - 0.5) * 0.9 + rng.Range(-0.35, 0.35);
            double len = rng.Range(0.45, 0.95) * H;
            double dark = rng.Range(0.8, 1.1);
            // dark scales both ends so that each blade differs in brightness.
            blade(rx, lean, len, rng.Range(0.014, 0.024) * W, Scale(C(0.16, 0.26, 0.07), dark),
                  Scale(C(0.50, 0.62, 0.24), dark));
        }
        break;
    case GrassKind::Tall:
        for (int i = 0; i < 40; ++i) {
            double rx = rng.Range(0.2, 0.8) * W;
            double lean = (rx / W - 0.5) * 0.6 + rng.Range(-0.2, 0.2);
            double len = rng.Range(0.55, 0.98) * H;
            auto tipPos = blade(rx, lean, len, rng.Range(0.012, 0.02) * W, C(0.18, 0.28, 0.08), C(0.62, 0.64, 0.32));
            // Every fourth tall blade gets a seed head: i = 0, 4, …, 36, ten in all.
            if (i % 4 == 0) {
                // Seed head.
                double hx = tipPos.first, hy = tipPos.second;
                PaintShape(
                    img, hx - 0.03 * W, hy - 0.02 * H, hx + 0.03 * W, hy + 0.09 * H,
                    [&](double px, double py) {
                        // The head is an ellipse with radii 0.018W and 0.05H, centred 0.04H below
                        // the tip, so it overlaps the stalk's end.
                        double dx = (px - hx) / (0.018 * W), dy = (py - (hy + 0.04 * H)) / (0.05 * H);
                        return (std::sqrt(dx * dx + dy * dy) - 1.0) * 0.018 * W;
                    },
                    [&](double, double, double) { return C(0.70, 0.62, 0.38); }, false);
            }
        }
        break;
    case GrassKind::Flowers:
        for (int i = 0; i < 30; ++i) {
            double rx = rng.Range(0.15, 0.85) * W;
            blade(rx, (rx / W - 0.5) * 0.8 + rng.Range(-0.3, 0.3), rng.Range(0.3, 0.6) * H, 0.014 * W,
                  C(0.16, 0.26, 0.07), C(0.44, 0.58, 0.22));
        }
        for (int i = 0; i < 9; ++i) {
            double rx = rng.Range(0.2, 0.8) * W;
            auto tipPos = blade(rx, rng.Range(-0.25, 0.25), rng.Range(0.55, 0.9) * H, 0.008 * W, C(0.2, 0.3, 0.1),
                                C(0.3, 0.45, 0.15));
            // Petal colours cycle by i % 3 through white, yellow and violet.
            Rgba petal = (i % 3 == 0) ? C(0.95, 0.93, 0.85) : ((i % 3 == 1) ? C(0.95, 0.80, 0.20) : C(0.60, 0.45, 0.85));
            double hx = tipPos.first, hy = tipPos.second, r = rng.Range(0.035, 0.05) * W;
            for (int p = 0; p < 6; ++p) {
                // Six petals sit 60° apart with up to 0.3 rad of jitter. They lie on an ellipse
                // flattened vertically, 0.45 against 0.6.
                double a = p * kPiL / 3 + rng.Range(0, 0.3);
                double px0 = hx + std::cos(a) * r * 0.6, py0 = hy + std::sin(a) * r * 0.45;
                PaintShape(
                    img, px0 - r, py0 - r, px0 + r, py0 + r,
                    [&](double px, double py) {
                        double dx = (px - px0) / (0.55 * r), dy = (py - py0) / (0.4 * r);
                        return (std::sqrt(dx * dx + dy * dy) - 1.0) * 0.4 * r;
                    },
                    [&](double, double, double) { return petal; }, false);
            }
            // The centre disc, with radius 0.3·r, is drawn last, over the petals.
            PaintShape(
                img, hx - r, hy - r, hx + r, hy + r,
                [&](double px, double py) { return std::hypot(px - hx, py - hy) - 0.3 * r; },
                [&](double, double, double) { return C(0.85, 0.65, 0.10); }, false);
        }
        break;
    case GrassKind::Fern:
        for (int f = 0; f < 7; ++f) {
            // A frond: curved rachis with pinnae on both sides.
            double rx = W * (0.5 + rng.Range(-0.08, 0.08));
            // Seven fronds fan out, with lean running from about -0.51 for f = 0 to +0.51 for f =
            // 6.
            double lean = (f - 3) * 0.17 + rng.Range(-0.06, 0.06);
            double len = rng.Range(0.75, 0.98) * H;
            double x = rx, y = H - 1, ang = -kPiL / 2 + lean;
            const int steps = 22;
            for (int i = 0; i < steps; ++i) {
                double t = double(i) / steps;
                double seg = len / steps;
                double nx = x + std::cos(ang) * seg, ny = y + std::sin(ang) * seg;
                double ax = x, ay = y;
                PaintShape(
                    img, std::min(ax, nx) - 2, std::min(ay, ny) - 2, std::max(ax, nx) + 2, std::max(ay, ny) + 2,
                    [&](double px, double py) {
                        double tt;
                        return SegmentDistance(px, py, ax, ay, nx, ny, tt) - 0.006 * W;
                    },
                    [&](double, double, double) { return C(0.22, 0.30, 0.10); }, false);
                if (t > 0.15) {
                    // Pinnae begin after 15% of the frond. Their length peaks at t = 0.55, where
                    // it is 0.11W + 2 px, and falls to 2 px at the tip.
                    double pl = (0.11 * W) * std::sin(kPiL * (t - 0.1) / 0.9) + 2;
                    for (int side = -1; side <= 1; side += 2) {
                        double pa = ang + side * 1.25;
                        // Pinnae leave at ±1.25 rad from the rachis, and their ends drop by 0.15
                        // of their length (+y is down).
                        double ex = ax + std::cos(pa) * pl, ey = ay + std::sin(pa) * pl + pl * 0.15;
                        double pw = 0.022 * W;
                        Rgba col = Mix(C(0.22, 0.40, 0.10), C(0.40, 0.56, 0.16), rng.Unit());
                        PaintShape(
                            img, std::min(ax, ex) - pw, std::min(ay, ey) - pw, std::max(ax, ex) + pw,
                            std::max(ay, ey) + pw,
                            [&](double px, double py) {
                                double tt;
                                double d = SegmentDistance(px, py, ax, ay, ex, ey, tt);
                                // Width tapers to 20% at the end, and |sin(18·tt)| scallops the
                                // outline.
                                return d - pw * (1.0 - 0.8 * tt) * (0.7 + 0.3 * std::fabs(std::sin(tt * 18)));
                            },
                            [&](double, double, double d) { return Scale(col, 1.0 - 0.3 * SmoothStep(-1, 0, d)); },
                            false);
                    }
                }
                x = nx;
                y = ny;
                // Each frond curls further in the direction of its lean.
                ang += lean * 1.6 / steps;
            }
        }
        break;
    }
    BleedColour(img);
    return img;
}

// Colour is constant and the ray's shape lives entirely in alpha.
Image SunRay(int width, int height, uint32_t seed)
{
    Image img(width, height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            double u = (x + 0.5) / width, v = (y + 0.5) / height;
            double across = std::fabs(u - 0.5) * 2.0;
            // A Gaussian across the ray, minus its value at the edge, so alpha reaches 0 at u = 0
            // and u = 1. Dividing by 1 − e^-3.5 below restores a peak of 1.
            double core = std::exp(-across * across * 3.5) - std::exp(-3.5);
            // The frequency is 12 across but 0.7 along, giving long vertical streaks.
            double streak = 0.75 + 0.25 * Noise::Fbm2(u * 12, v * 0.7, 3, 12, 0, seed);
            // Brightest just under the canopy (top), fading to the ground.
            double along = SmoothStep(0.0, 0.12, v) * (1.0 - SmoothStep(0.55, 1.0, v));
            double a = Clamp01(core * streak * along / (1 - std::exp(-3.5)));
            img.At(x, y) = Rgba{1.0f, 0.96f, 0.82f, float(a)};
        }
    }
    return img;
}

Image TreeLine(int width, int height, uint32_t seed)
{
    Image img(width, height, Rgba{0, 0, 0, 0});
    Rng rng(seed);
    // Crowns as clusters of round blobs over a solid lower band of trunks and
    // undergrowth; repeats seamlessly around.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            double u = double(x) / width, v = double(y) / height;
            // The lower band's alpha rises from 0 above v = 0.55 to 1 below 0.62.
            double lower = SmoothStep(0.55, 0.62, v);
            double n = Noise::Fbm2(u * 64, v * 8, 4, 64, 0, seed);
            Rgba c = Mix(C(0.10, 0.14, 0.07), C(0.16, 0.20, 0.10), Clamp01(0.5 + n));
            img.At(x, y) = Rgba{c.r, c.g, c.b, float(lower)};
        }
    // There is one crown per 10 px of width, for example 204 at 2048.
    int crowns = width / 10;
    for (int i = 0; i < crowns; ++i) {
        double cx = rng.Unit() * width;
        double top = rng.Range(0.05, 0.35) * height;
        // Crown radius is 12–24% of the height.
        double r = rng.Range(0.04, 0.08) * height * 3;
        int blobs = 9;
        for (int b = 0; b < blobs; ++b) {
            // Blobs scatter ±0.6·r sideways and mostly below top + r, so crowns hang down toward
            // the band.
            double bx = cx + rng.Range(-0.6, 0.6) * r, by = top + r + rng.Range(-0.5, 0.9) * r;
            double br = r * rng.Range(0.45, 0.75);
            double lit = rng.Range(0.8, 1.15);
            PaintShape(
                img, bx - br, by - br, bx + br, by + br,
                [&](double px, double py) {
                    // Noise wobbles each blob's radius by up to ±15%.
                    double wob = 1.0 + 0.15 * Noise::Gradient2(px * 0.15, py * 0.15, 0, 0, seed + 7);
                    return std::hypot(px - bx, py - by) - br * wob;
                },
                [&](double, double py, double) {
                    // Lit from above: shade is 1 at the blob's top, 0.55 at its centre and 0.1 at
                    // its bottom.
                    double shade = Clamp01(0.55 + 0.45 * (by - py) / br);
                    Rgba c = Mix(C(0.09, 0.13, 0.06), C(0.22, 0.30, 0.12), shade);
                    return Scale(c, lit);
                },
                true);
        }
    }
    BleedColour(img);
    return img;
}

Image ShadeRamp(int width, int height)
{
    Image img(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Colour depends only on x; every row is identical.
            double t = (x + 0.5) / width;
            // Cool shadow to warm sunlight.
            Rgba c = Mix(C(0.30, 0.34, 0.40), C(0.98, 0.95, 0.86), SmoothStep(0.0, 1.0, t));
            img.At(x, y) = c;
        }
    return img;
}

} // namespace Textures
