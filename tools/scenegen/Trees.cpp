/*
 * Builds a broad-leaved tree as two meshes: a bark mesh made of tubes and a leaves mesh made of
 * quads. The trunk is sampled as a polyline with a lean, a noise wobble and a root flare, and
 * AddTube turns it into rings. GrowBranch then grows main branches from it at golden-angle
 * headings, plus sub-branches on detailed trees. Points on those branches, and on the leader above
 * the trunk, become leaf anchors. Their bounding box sets the crown ellipsoid, which then orients
 * and shades the leaf cards. A single Rng seeded from the params is drawn in a fixed order, so
 * moving or adding any draw changes every tree made from the same seed.
 */
#include "Trees.h"

#include "Noise.h"
#include "Rng.h"

#include <algorithm>
#include <cmath>

namespace {

struct TubePoint {
    V3 pos;
    double radius;
};

// A tube along a polyline with parallel-transported rings; u around, v along
// (bark texture tall twice its width, scaled to the tube's base girth).
void AddTube(MeshData& mesh, const std::vector<TubePoint>& pts, int segments, double vPerUnit,
             double heightScale, const V3& sun, double shadeBase)
{
    if (pts.size() < 2)
        return;
    uint32_t first = static_cast<uint32_t>(mesh.vertices.size());
    V3 t0 = Normalize(pts[1].pos - pts[0].pos);
    // The first ring's reference normal must be perpendicular to the first tangent. Crossing with
    // X instead of Z when the tube is near vertical avoids a near-zero cross product: for t0 =
    // (0,0,1) it gives (0,1,0).
    V3 n = Normalize(Cross(t0, std::fabs(t0.z) < 0.9 ? V3(0, 0, 1) : V3(1, 0, 0)));
    double along = 0;
    for (size_t i = 0; i < pts.size(); ++i) {
        // The last point has no next point, so it reuses the direction of the segment before it.
        V3 t = i + 1 < pts.size() ? Normalize(pts[i + 1].pos - pts[i].pos) : Normalize(pts[i].pos - pts[i - 1].pos);
        if (i > 0) {
            along += Length(pts[i].pos - pts[i - 1].pos);
            // Transport the ring's reference normal along the bend.
            n = Normalize(n - t * Dot(n, t));
        }
        V3 b = Cross(t, n);
        // s runs to `segments` inclusive, so the seam vertex is duplicated with u = 1. The texture
        // can then wrap without jumping back from 1 to 0 inside a quad.
        for (int s = 0; s <= segments; ++s) {
            double a = 2 * kPi * s / segments;
            V3 dir = n * std::cos(a) + b * std::sin(a);
            Vertex v;
            v.pos = pts[i].pos + dir * pts[i].radius;
            v.normal = dir;
            v.u0 = double(s) / segments;
            // v grows with arc length rather than point index, so the bark keeps its scale on long
            // or bent segments.
            v.v0 = along * vPerUnit;
            // The sun's height is replaced by 0.3, so the shading mostly follows which side of the
            // tube faces the sun horizontally. The result is mapped from -1..1 to 0..1.
            double lam = 0.5 + 0.5 * Dot(dir, Normalize(V3(sun.x, sun.y, 0.3)));
            double h = Clamp01(pts[i].pos.z * heightScale);
            // Shade rises with height. With shadeBase 0.18 and full sun, the foot gets 0.18 + 0.62
            // * 0.45 = 0.459 and the treetop 0.80.
            v.u1 = Clamp01(shadeBase + 0.62 * lam * (0.45 + 0.55 * h));
            v.v1 = 0.5;
            mesh.Add(v);
        }
    }
    for (size_t i = 0; i + 1 < pts.size(); ++i)
        for (int s = 0; s < segments; ++s) {
            // Each ring holds segments + 1 vertices. Here a and b lie on ring i, and c and d are
            // the same two positions on ring i + 1.
            uint32_t a = first + static_cast<uint32_t>(i * (segments + 1) + s);
            uint32_t b = a + 1, c = a + segments + 1, d = c + 1;
            // The sum of the two diagonal normals points outward from this quad, and TriFacing
            // uses it to orient the winding.
            V3 out = mesh.vertices[a].normal + mesh.vertices[d].normal;
            mesh.TriFacing(a, b, c, out);
            mesh.TriFacing(b, d, c, out);
        }
}

struct Branch {
    std::vector<TubePoint> pts;
};

// A branch that leaves `start` along `dir` and bends up toward its tip.
Branch GrowBranch(const V3& start, V3 dir, double length, double radius, double upPull, int steps, Rng& rng,
                  uint32_t noiseSeed)
{
    Branch br;
    V3 p = start;
    for (int i = 0; i <= steps; ++i) {
        double t = double(i) / steps;
        // The radius tapers to 15 % and then gains 0.8, so a tip never reaches zero: a branch of
        // radius 20 ends at 20 * 0.15 + 0.8 = 3.8.
        br.pts.push_back({p, radius * (1.0 - 0.85 * t) + 0.8});
        V3 wiggle(Noise::Gradient3(t * 3, 0.1, noiseSeed * 0.01, noiseSeed),
                  Noise::Gradient3(t * 3, 5.3, noiseSeed * 0.01, noiseSeed), 0);
        // Each step adds upPull / steps to the vertical, so the whole branch bends up by about
        // upPull. The noise wiggle is horizontal only.
        dir = Normalize(dir + V3(0, 0, upPull / steps) + wiggle * (0.5 / steps));
        p = p + dir * (length / steps);
    }
    (void)rng;
    return br;
}

} // namespace

TreeModel BuildTree(const TreeParams& prm, const V3& sun)
{
    Rng rng(prm.seed);
    TreeModel tm;
    const bool oak = prm.species == TreeSpecies::Oak;
    const double H = prm.height, R0 = prm.trunkRadius;
    tm.height = H;
    tm.trunkRadius = R0;
    // One bark repeat spans twice the base girth along the tube: for R0 = 40 the circumference is
    // 251.3, so v advances 1 every 502.7 units.
    const double vPerUnit = 1.0 / (2.0 * 2 * kPi * R0); // texture twice as tall as the girth
    const double heightScale = 1.0 / H;

    // Trunk: a slightly leaning, wavering line with a root flare.
    V3 lean(rng.Range(-0.04, 0.04), rng.Range(-0.04, 0.04), 0);
    const int trunkRings = prm.detailed ? 16 : 9;
    const double trunkTop = oak ? 0.82 : 0.9;
    std::vector<TubePoint> trunk;
    for (int i = 0; i <= trunkRings; ++i) {
        double t = double(i) / trunkRings * trunkTop;
        double z = t * H;
        V3 wobble(Noise::Gradient3(t * 4, 0.5, prm.seed * 0.37, prm.seed) * 0.02 * H,
                  Noise::Gradient3(t * 4, 7.5, prm.seed * 0.37, prm.seed) * 0.02 * H, 0);
        // The lean is scaled by z * t, so the offset grows quadratically with height. The wobble
        // is scaled by t, so the foot stays at the origin.
        V3 p = lean * (z * t) + wobble * t + V3(0, 0, z);
        double r = R0 * (1.0 - 0.7 * t);
        // The flare affects only the lowest 8 % of the height: at t = 0 the radius is 1.55 * R0,
        // falling quadratically to R0 at t = 0.08.
        if (t < 0.08)
            r *= 1.0 + 0.55 * std::pow(1.0 - t / 0.08, 2.0);
        trunk.push_back({p, r});
    }
    // Start a little below the ground so the flare meets uneven terrain.
    trunk[0].pos.z = -0.02 * H;
    AddTube(tm.wood, trunk, prm.detailed ? 12 : 7, vPerUnit, heightScale, sun, 0.18);

    // Maps a fraction of the tree's height to a position and radius on the trunk polyline. The
    // clamp keeps i + 1 in range, so t = trunkTop yields the top point with w = 1.
    auto trunkAt = [&](double t, double& r) {
        double f = t / trunkTop * trunkRings;
        int i = std::clamp(static_cast<int>(f), 0, trunkRings - 1);
        double w = f - i;
        r = trunk[i].radius * (1 - w) + trunk[i + 1].radius * w;
        return LerpV(trunk[i].pos, trunk[i + 1].pos, w);
    };

    // Branches with their leaf anchors.
    struct Anchor {
        V3 pos;
        V3 dir;
    };
    std::vector<Anchor> anchors;
    const int mains = prm.detailed ? (oak ? 11 : 10) : 6;
    const double crownStart = oak ? 0.36 : 0.5;
    double azimuth = rng.Range(0, 2 * kPi);
    for (int b = 0; b < mains; ++b) {
        // The crown's part of the trunk is split into `mains` equal strata, and one branch starts
        // at a jittered height inside each.
        double t = crownStart + (trunkTop - 0.06 - crownStart) * (b + rng.Range(0.1, 0.9)) / mains;
        double rt;
        V3 start = trunkAt(t, rt);
        // Radians: about 137.5 degrees, so successive branches spread around the trunk without
        // lining up.
        azimuth += 2.39996 + rng.Range(-0.3, 0.3); // golden angle
        double rel = (t - crownStart) / (trunkTop - crownStart);
        // The elevation is in radians, and higher branches rise more steeply.
        double elev = (oak ? 0.25 : 0.55) + 0.5 * rel + rng.Range(-0.1, 0.1);
        V3 dir = Normalize(V3(std::cos(azimuth) * std::cos(elev), std::sin(azimuth) * std::cos(elev), std::sin(elev)));
        // Branches shorten with height: at the top of the crown (rel = 1) they reach 45 % of the
        // lowest branch's length.
        double len = H * (oak ? 0.36 : 0.27) * (1.0 - 0.55 * rel) * rng.Range(0.85, 1.15);
        double rad = rt * rng.Range(0.45, 0.6);
        Branch br = GrowBranch(start, dir, len, rad, oak ? 0.35 : 0.5, prm.detailed ? 6 : 4, rng, prm.seed * 31 + b);
        AddTube(tm.wood, br.pts, prm.detailed ? 6 : 4, vPerUnit * 2, heightScale, sun, 0.25);
        // The first quarter of each branch gets no anchors, so leaves stay off the inner wood.
        for (size_t i = br.pts.size() / 4; i < br.pts.size(); ++i) {
            V3 d = i + 1 < br.pts.size() ? br.pts[i + 1].pos - br.pts[i].pos : br.pts[i].pos - br.pts[i - 1].pos;
            anchors.push_back({br.pts[i].pos, Normalize(d)});
        }
        tm.perches.push_back(br.pts[br.pts.size() / 2].pos);
        if (prm.detailed) {
            int subs = rng.Int(2, 3);
            for (int s = 0; s < subs; ++s) {
                // Chooses an inner point so that at + 1 exists. A detailed branch has 7 points, so
                // `at` falls in 2..5.
                size_t at = 1 + static_cast<size_t>((br.pts.size() - 2) * rng.Range(0.35, 0.8));
                V3 bd = Normalize(br.pts[at + 1].pos - br.pts[at].pos);
                V3 side = Normalize(Cross(bd, V3(0, 0, 1)));
                // Successive sub-branches alternate sides of their parent.
                if (s % 2)
                    side = -side;
                V3 sdir = Normalize(bd + side * rng.Range(0.6, 1.1) + V3(0, 0, rng.Range(0.1, 0.4)));
                Branch sub = GrowBranch(br.pts[at].pos, sdir, len * rng.Range(0.35, 0.5), br.pts[at].radius * 0.55,
                                        0.3, 3, rng, prm.seed * 131 + b * 7 + s);
                AddTube(tm.wood, sub.pts, 4, vPerUnit * 3, heightScale, sun, 0.25);
                for (size_t i = 1; i < sub.pts.size(); ++i)
                    anchors.push_back({sub.pts[i].pos, Normalize(sub.pts[i].pos - sub.pts[i - 1].pos)});
            }
        }
    }
    // The leader at the top.
    {
        double rt;
        V3 top = trunkAt(trunkTop, rt);
        // Four anchors stacked 4 % of the height apart above the trunk top, pointing mostly
        // upward.
        for (int i = 0; i < 4; ++i)
            anchors.push_back({top + V3(0, 0, i * 0.04 * H), V3(rng.Range(-0.3, 0.3), rng.Range(-0.3, 0.3), 1)});
    }

    // Crown extent from the anchors.
    V3 lo(1e18, 1e18, 1e18), hi(-1e18, -1e18, -1e18);
    for (const Anchor& a : anchors) {
        lo = V3(std::min(lo.x, a.pos.x), std::min(lo.y, a.pos.y), std::min(lo.z, a.pos.z));
        hi = V3(std::max(hi.x, a.pos.x), std::max(hi.y, a.pos.y), std::max(hi.z, a.pos.z));
    }
    // The leaf card size is fixed in scene units and does not scale with the tree's height.
    const double cardLen = prm.detailed ? (oak ? 200 : 185) : 260;
    tm.crownCentre = (lo + hi) * 0.5;
    // The radii are padded by the card size because the cards reach beyond their anchors.
    tm.crownRadii = (hi - lo) * 0.5 + V3(cardLen * 0.6, cardLen * 0.6, cardLen * 0.5);
    double crownBottom = lo.z, crownTop = hi.z + cardLen;

    // Leaf cards: stalk end at the anchor (v = 1 stays still when the leaves
    // sway), pointing outward and along the twig.
    const int perAnchor = prm.detailed ? 4 : 3;
    for (const Anchor& a : anchors) {
        for (int k = 0; k < perAnchor; ++k) {
            V3 out = Normalize(a.pos - tm.crownCentre);
            V3 d = Normalize(a.dir * 0.8 + out * 0.9 +
                             V3(rng.Range(-0.6, 0.6), rng.Range(-0.6, 0.6), rng.Range(-0.5, 0.35)));
            V3 side = Normalize(Cross(d, V3(rng.Range(-1, 1), rng.Range(-1, 1), rng.Range(-1, 1))));
            double len = cardLen * rng.Range(0.8, 1.2), wid = len * 0.95;
            V3 base = a.pos + V3(rng.Range(-60, 60), rng.Range(-60, 60), rng.Range(-40, 40));
            V3 corners[4] = {base - side * (wid / 2), base + side * (wid / 2), base + d * len + side * (wid / 2),
                             base + d * len - side * (wid / 2)};
            // v = 1 marks the stalk corners at the card's base.
            const double us[4] = {0, 1, 1, 0}, vs[4] = {1, 1, 0, 0};
            uint32_t idx[4];
            for (int c = 0; c < 4; ++c) {
                Vertex v;
                v.pos = corners[c];
                V3 sph = Normalize(corners[c] - tm.crownCentre);
                // Normals point away from the crown centre, tilted up, so the crown lights as one
                // rounded mass rather than as flat cards.
                v.normal = Normalize(sph + V3(0, 0, 0.3));
                v.u0 = us[c];
                v.v0 = vs[c];
                V3 rel = corners[c] - tm.crownCentre;
                // This is the ellipsoidal distance from the crown centre, clamped so 1 means at or
                // beyond the crown's surface.
                double outer = Clamp01(std::sqrt(std::pow(rel.x / tm.crownRadii.x, 2) + std::pow(rel.y / tm.crownRadii.y, 2) +
                                                 std::pow(rel.z / tm.crownRadii.z, 2)));
                double facing = 0.5 + 0.5 * Dot(sph, sun);
                double h = Clamp01((corners[c].z - crownBottom) / (crownTop - crownBottom));
                // A fully sunlit card on the outer top edge gives 0.12 + 0.88 * (0.5 + 0.25 +
                // 0.25) = 1. A card at the dark, inner bottom keeps the floor value of 0.12.
                v.u1 = Clamp01(0.12 + 0.88 * (0.5 * facing * (0.35 + 0.65 * outer) + 0.25 * outer + 0.25 * h));
                v.v1 = 0.5;
                idx[c] = tm.leaves.Add(v);
            }
            tm.leaves.TriFacing(idx[0], idx[1], idx[2], out);
            tm.leaves.TriFacing(idx[0], idx[2], idx[3], out);
        }
    }
    return tm;
}
