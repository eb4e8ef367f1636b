#include "Woodland.h"

#include "Dxt.h"
#include "ImageFiles.h"
#include "Noise.h"
#include "PackBuilder.h"
#include "Parallel.h"
#include "Rng.h"
#include "Sky.h"
#include "Textures.h"
#include "Trees.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>

namespace Woodland {
namespace {

// ---------------------------------------------------------------------------
// Layout. Scene units are centimetres: the tuning's near plane of 11 and fog
// from 150 m to 1460 m suit that scale. Z is up.

const V3 kGlade(2500, -1500, 0);        // centre of the clearing the tour circles
const double kWorldHalf = 64000;        // terrain spans +-640 m
const int kChunks = 8;                  // terrain objects per side
const int kChunkCells = 32;             // 5 m cells
const int kChunkLightmap = 256;         // 62 cm per texel
const double kGrassHalf = 6000;         // the grass ground spans 120 m
const int kGrassCells = 60;             // as the tuning's Subdivisions keys
const double kForestRadius = 14000;     // modelled trees around the clearing
const double kDetailRadius = 9500;      // trees with full detail inside this

double GladeRadius(double angle)
{
    return 4300 + 800 * Noise::Gradient2(std::cos(angle) * 1.3 + 4, std::sin(angle) * 1.3 + 4, 0, 0, 77);
}

double GladeDistance(double x, double y)
{
    double dx = x - kGlade.x, dy = y - kGlade.y;
    return std::sqrt(dx * dx + dy * dy) / GladeRadius(std::atan2(dy, dx));
}

V3 TerrainNormal(double x, double y)
{
    const double e = 100;
    double hx = GroundHeight(x + e, y) - GroundHeight(x - e, y);
    double hy = GroundHeight(x, y + e) - GroundHeight(x, y - e);
    return Normalize(V3(-hx, -hy, 2 * e));
}

// ---------------------------------------------------------------------------
// Camera tour.

struct CameraPath {
    std::string name;
    std::function<V3(double)> pos;  // world position at t in [0, 1]
    std::function<V3(double)> look; // direction of sight at t
};

// Smooth curve through control points (x, y, height above the ground),
// travelled at even speed; `closed` joins the end to the start.
class GroundPath {
public:
    GroundPath(std::vector<V3> pts, bool closed) : m_Pts(std::move(pts)), m_Closed(closed)
    {
        const int n = 2000;
        m_Table.resize(n + 1);
        V3 prev = Raw(0);
        double s = 0;
        for (int i = 0; i <= n; ++i) {
            V3 p = Raw(double(i) / n);
            s += Length(V3(p.x - prev.x, p.y - prev.y, 0));
            m_Table[i] = s;
            prev = p;
        }
    }
    V3 At(double t) const
    {
        double target = Clamp01(t) * m_Table.back();
        size_t i = std::lower_bound(m_Table.begin(), m_Table.end(), target) - m_Table.begin();
        i = std::min(std::max<size_t>(i, 1), m_Table.size() - 1);
        double a = m_Table[i - 1], b = m_Table[i];
        double f = b > a ? (target - a) / (b - a) : 0;
        V3 p = Raw((i - 1 + f) / (m_Table.size() - 1));
        return V3(p.x, p.y, GroundHeight(p.x, p.y) + p.z);
    }

private:
    V3 Raw(double t) const
    {
        int n = static_cast<int>(m_Pts.size());
        int segs = m_Closed ? n : n - 1;
        double f = Clamp01(t) * segs;
        int i = std::min(static_cast<int>(f), segs - 1);
        double u = f - i;
        auto P = [&](int k) {
            if (m_Closed)
                return m_Pts[((k % n) + n) % n];
            return m_Pts[std::clamp(k, 0, n - 1)];
        };
        V3 p0 = P(i - 1), p1 = P(i), p2 = P(i + 1), p3 = P(i + 2);
        double u2 = u * u, u3 = u2 * u;
        return (p1 * 2 + (p2 - p0) * u + (p0 * 2 - p1 * 5 + p2 * 4 - p3) * u2 + (p1 * 3 - p0 - p2 * 3 + p3) * u3) * 0.5;
    }
    std::vector<V3> m_Pts;
    bool m_Closed;
    std::vector<double> m_Table;
};

V3 G(double dx, double dy, double h) { return V3(kGlade.x + dx, kGlade.y + dy, h); }

V3 Heading(double yawDeg, double pitchDeg)
{
    double y = yawDeg * kPi / 180, p = pitchDeg * kPi / 180;
    return V3(std::cos(p) * std::cos(y), std::cos(p) * std::sin(y), std::sin(p));
}

// Direction of travel of a path, levelled and tilted by `pitchDeg`, turned
// left (positive) by `turnDeg`.
std::function<V3(double)> AlongPath(std::function<V3(double)> pos, double pitchDeg, double turnDeg, bool wrap)
{
    return [=](double t) {
        double a = t - 0.01, b = t + 0.01;
        if (wrap) {
            a = a < 0 ? a + 1 : a;
            b = b > 1 ? b - 1 : b;
        }
        V3 d = pos(std::min(1.0, std::max(0.0, b))) - pos(std::min(1.0, std::max(0.0, a)));
        double yaw = std::atan2(d.y, d.x) * 180 / kPi + turnDeg;
        return Heading(yaw, pitchDeg);
    };
}

std::vector<CameraPath> MakeCameraPaths()
{
    std::vector<CameraPath> cams;
    const V3 sun = Sky::SunDirection();
    const double sunYaw = std::atan2(sun.y, sun.x) * 180 / kPi;

    // Group 1: slow loops, entered at a random point (600 s a round).
    {
        std::vector<V3> pts;
        for (int i = 0; i < 12; ++i) {
            double a = 2 * kPi * i / 12 + 0.4;
            double r = 3050 + 300 * std::sin(2 * a);
            pts.push_back(G(std::cos(a) * r, std::sin(a) * r, 260));
        }
        auto path = std::make_shared<GroundPath>(pts, true);
        auto pos = [path](double t) { return path->At(t); };
        cams.push_back({"Camera01_30c600_01", pos, AlongPath(pos, -4, 32, true)});
    }
    {
        std::vector<V3> pts;
        for (int i = 0; i < 16; ++i) {
            double a = -2 * kPi * i / 16 + 1.1;
            double r = 8300 + 800 * std::sin(3 * a + 1.0);
            pts.push_back(G(std::cos(a) * r, std::sin(a) * r, 300 + 60 * std::sin(5 * a)));
        }
        auto path = std::make_shared<GroundPath>(pts, true);
        auto pos = [path](double t) { return path->At(t); };
        cams.push_back({"Camera01_30c600_02", pos, AlongPath(pos, 3, -14, true)});
    }
    // Group 2: thirty-second shots, the whole path played each time.
    auto open = [](std::vector<V3> pts) {
        auto path = std::make_shared<GroundPath>(std::move(pts), false);
        return std::function<V3(double)>([path](double t) { return path->At(t); });
    };
    {   // A walk out of the wood into the clearing.
        auto pos = open({G(9800, 6900, 165), G(7600, 4700, 170), G(5600, 3700, 165), G(3400, 1700, 170)});
        cams.push_back({"Camera02_30_01", pos, AlongPath(pos, -2, 0, false)});
    }
    {   // Rising from the grass to above the clearing.
        auto pos = [](double t) {
            double e = SmoothStep(0, 1, t);
            V3 a = G(-1600, -1300, 0), b = G(-400, -250, 0);
            V3 p = LerpV(a, b, t);
            return V3(p.x, p.y, GroundHeight(p.x, p.y) + 70 + 1350 * e);
        };
        auto look = [pos](double t) {
            V3 target = G(3800, 3000, 0);
            target.z = GroundHeight(target.x, target.y) + 500 - 450 * t;
            return Normalize(target - pos(t));
        };
        cams.push_back({"Camera02_30_02", pos, look});
    }
    {   // Low through the grass.
        auto pos = open({G(-3900, 1300, 45), G(-1500, 500, 40), G(700, -300, 45), G(2700, -700, 50)});
        cams.push_back({"Camera02_30_03", pos, AlongPath(pos, -5, 0, false)});
    }
    {   // Around the old oak in the clearing.
        auto pos = [](double t) {
            double a = (200 + 110 * t) * kPi / 180;
            V3 p = G(900 + std::cos(a) * 1350, 700 + std::sin(a) * 1350, 0);
            return V3(p.x, p.y, GroundHeight(p.x, p.y) + 300 + 60 * t);
        };
        auto look = [pos](double t) {
            V3 target = G(900, 700, 0);
            target.z = GroundHeight(target.x, target.y) + 650;
            return Normalize(target - pos(t));
        };
        cams.push_back({"Camera02_30_04", pos, look});
    }
    {   // Looking up into the canopy.
        auto pos = open({G(-7600, -2600, 150), G(-7000, -3300, 150), G(-6500, -3700, 155)});
        auto look = [](double t) { return Heading(20 + 45 * t, 36 - 6 * t); };
        cams.push_back({"Camera02_30_05", pos, look});
    }
    {   // Along the shaded edge, facing the sunlit wood and its rays.
        V3 across = Normalize(V3(-sun.y, sun.x, 0));
        V3 start = G(2900 - across.x * 1300, 2500 - across.y * 1300, 0);
        auto pos = [=](double t) {
            V3 p = start + across * (2600 * t);
            return V3(p.x, p.y, GroundHeight(p.x, p.y) + 180);
        };
        auto look = [=](double t) { return Heading(sunYaw + 8 - 16 * t, 7); };
        cams.push_back({"Camera02_30_06", pos, look});
    }
    {   // Between the trunks.
        auto pos = open({G(-4600, 7600, 210), G(-3200, 9000, 200), G(-1200, 9300, 220), G(600, 10400, 210),
                         G(1900, 12000, 200)});
        cams.push_back({"Camera02_30_07", pos, AlongPath(pos, 0, 0, false)});
    }
    {   // A slow pan across the clearing.
        auto pos = [](double t) {
            V3 p = G(3700 - 300 * t, 2600 - 150 * t, 0);
            return V3(p.x, p.y, GroundHeight(p.x, p.y) + 170);
        };
        auto look = [](double t) { return Heading(175 + 70 * SmoothStep(0, 1, t), -3); };
        cams.push_back({"Camera02_30_08", pos, look});
    }
    {   // Out of the dark wood toward the light.
        auto pos = open({G(-9400, 2300, 120), G(-7800, 1500, 125), G(-6200, 1000, 120), G(-4900, 700, 130)});
        cams.push_back({"Camera02_30_09", pos, AlongPath(pos, 3, 0, false)});
    }
    {   // High over the clearing.
        auto pos = open({G(-2900, 2500, 1700), G(-800, 600, 1800), G(2900, -2600, 1950)});
        cams.push_back({"Camera02_30_10", pos, AlongPath(pos, -20, 0, false)});
    }
    return cams;
}

// The camera's matrix: it looks along its local -Z with local Y up.
M4 CameraMatrix(const V3& pos, const V3& look)
{
    V3 f = Normalize(look);
    V3 r = Normalize(Cross(f, V3(0, 0, 1)));
    V3 u = Cross(r, f);
    return M4::FromAxes(r, u, -f, pos);
}

const int kCameraKeys = 201;
const int kCameraEnd = 33300;
int CameraKeyTime(int i) { return i * kCameraEnd / (kCameraKeys - 1); }

// ---------------------------------------------------------------------------
// Trees.

struct PlacedTree {
    V3 base;
    TreeParams params;
    TreeModel model;
};

std::vector<PlacedTree> PlaceTrees(const std::vector<CameraPath>& cams)
{
    // Points the cameras pass low enough to meet trunks or crowns.
    // Points the cameras pass: low ones must miss the trunks, high ones the
    // crowns as well.
    std::vector<std::pair<V3, double>> keepClear;
    for (const CameraPath& c : cams)
        for (int i = 0; i <= 400; ++i) {
            V3 p = c.pos(i / 400.0);
            keepClear.push_back({p, p.z - GroundHeight(p.x, p.y) < 1100 ? 430.0 : 1000.0});
        }
    auto nearPath = [&](double x, double y) {
        for (const auto& k : keepClear)
            if ((k.first.x - x) * (k.first.x - x) + (k.first.y - y) * (k.first.y - y) < k.second * k.second)
                return true;
        return false;
    };

    std::vector<PlacedTree> trees;
    auto add = [&](double x, double y, TreeSpecies sp, double h, double r, bool detailed, uint32_t seed) {
        PlacedTree t;
        t.base = V3(x, y, GroundHeight(x, y));
        t.params.species = sp;
        t.params.height = h;
        t.params.trunkRadius = r;
        t.params.detailed = detailed;
        t.params.seed = seed;
        trees.push_back(t);
    };
    // The old oak of the clearing and a beech at its edge.
    add(kGlade.x + 900, kGlade.y + 700, TreeSpecies::Oak, 2200, 62, true, 9001);
    add(kGlade.x - 2700, kGlade.y - 2900, TreeSpecies::Beech, 2500, 36, true, 9002);

    Rng rng(20240611);
    const double cell = 1100;
    for (int attempt = 0; attempt < 40000; ++attempt) {
        double a = rng.Range(0, 2 * kPi), rr = kForestRadius * std::sqrt(rng.Unit());
        double x = kGlade.x + std::cos(a) * rr, y = kGlade.y + std::sin(a) * rr;
        double gd = GladeDistance(x, y);
        if (gd < 1.0)
            continue;
        double minGap = gd < 1.4 ? 1250 : cell;
        bool clash = false;
        for (const PlacedTree& t : trees)
            if ((t.base.x - x) * (t.base.x - x) + (t.base.y - y) * (t.base.y - y) < minGap * minGap) {
                clash = true;
                break;
            }
        if (clash || nearPath(x, y))
            continue;
        double patch = Noise::Fbm2(x / 6000, y / 6000, 2, 0, 0, 31);
        TreeSpecies sp = patch > 0.0 ? TreeSpecies::Oak : TreeSpecies::Beech;
        bool detailed = rr < kDetailRadius;
        double h = sp == TreeSpecies::Oak ? rng.Range(1700, 2300) : rng.Range(2100, 2800);
        double r = sp == TreeSpecies::Oak ? rng.Range(30, 48) : rng.Range(22, 36);
        add(x, y, sp, h, r, detailed, 1000 + static_cast<uint32_t>(attempt));
    }
    return trees;
}

// ---------------------------------------------------------------------------
// Light: sunlight through the crowns, baked into the light maps.

struct ShadowCaster {
    V3 centre;
    V3 radii;
    V3 base;
    double trunkRadius;
    double trunkTop;
    uint32_t seed;
};

class ShadowGrid {
public:
    ShadowGrid(const std::vector<PlacedTree>& trees, const V3& sun) : m_Sun(sun)
    {
        for (const PlacedTree& t : trees) {
            ShadowCaster c{t.base + t.model.crownCentre, t.model.crownRadii, t.base, t.model.trunkRadius,
                           t.model.crownCentre.z, t.params.seed};
            m_Casters.push_back(c);
        }
        for (size_t i = 0; i < m_Casters.size(); ++i) {
            const ShadowCaster& c = m_Casters[i];
            // Where the crown's shadow reaches the ground near the tree's foot.
            double lift = (c.centre.z - c.base.z) / m_Sun.z;
            double sx = c.centre.x - m_Sun.x * lift, sy = c.centre.y - m_Sun.y * lift;
            double reach = std::max(c.radii.x, c.radii.y) + c.radii.z / m_Sun.z + 600;
            double x0 = std::min(sx, c.base.x) - reach, x1 = std::max(sx, c.base.x) + reach;
            double y0 = std::min(sy, c.base.y) - reach, y1 = std::max(sy, c.base.y) + reach;
            for (int gy = Cell(y0); gy <= Cell(y1); ++gy)
                for (int gx = Cell(x0); gx <= Cell(x1); ++gx)
                    m_Cells[Key(gx, gy)].push_back(static_cast<int>(i));
        }
    }

    // Fraction of sunlight that reaches a point (1 = open sun).
    double Transmittance(const V3& p) const
    {
        auto it = m_Cells.find(Key(Cell(p.x), Cell(p.y)));
        if (it == m_Cells.end())
            return 1.0;
        double t = 1.0;
        for (int i : it->second) {
            const ShadowCaster& c = m_Casters[i];
            // Crown: chord through the ellipsoid, in its unit-sphere space.
            V3 o((p.x - c.centre.x) / c.radii.x, (p.y - c.centre.y) / c.radii.y, (p.z - c.centre.z) / c.radii.z);
            V3 d(m_Sun.x / c.radii.x, m_Sun.y / c.radii.y, m_Sun.z / c.radii.z);
            double a = Dot(d, d), b = Dot(o, d), cc = Dot(o, o) - 1.0;
            double disc = b * b - a * cc;
            if (disc > 0) {
                double s = std::sqrt(disc);
                double t0 = (-b - s) / a, t1 = (-b + s) / a;
                if (t1 > 0) {
                    t0 = std::max(t0, 0.0);
                    V3 mid = p + m_Sun * ((t0 + t1) * 0.5);
                    double chord = (t1 - t0) * std::sqrt(a) * 0.5; // 0 .. 1 of the diameter
                    // Gaps between the leaves let sun flecks through.
                    double gaps = Noise::Fbm3(mid.x / 140, mid.y / 140, mid.z / 140, 3, c.seed);
                    double density = Clamp01(0.6 + 1.6 * gaps);
                    t *= std::exp(-2.8 * chord * density);
                }
            }
            // Trunk: a vertical cylinder up to the crown.
            double hz = c.trunkTop - (p.z - c.base.z);
            if (hz > 0) {
                double tt = hz / m_Sun.z;
                V3 q = p + m_Sun * (0.5 * tt);
                (void)q;
                // Closest approach of the ray to the trunk axis in the plane.
                double rx = p.x - c.base.x, ry = p.y - c.base.y;
                double dl = m_Sun.x * m_Sun.x + m_Sun.y * m_Sun.y;
                double k = std::clamp(-(rx * m_Sun.x + ry * m_Sun.y) / dl, 0.0, tt);
                double ex = rx + m_Sun.x * k, ey = ry + m_Sun.y * k;
                if (ex * ex + ey * ey < c.trunkRadius * c.trunkRadius)
                    t *= 0.35;
            }
            if (t < 0.02)
                break;
        }
        return t;
    }

    const std::vector<ShadowCaster>& Casters() const { return m_Casters; }

private:
    static int Cell(double v) { return static_cast<int>(std::floor(v / 1500.0)); }
    static int64_t Key(int x, int y) { return (static_cast<int64_t>(x) << 32) ^ static_cast<uint32_t>(y); }
    V3 m_Sun;
    std::vector<ShadowCaster> m_Casters;
    std::map<int64_t, std::vector<int>> m_Cells;
};

// Colour of the ground at large (the ground texture adds the detail).
Rgba GroundTint(double x, double y)
{
    double gd = GladeDistance(x, y);
    double n = Noise::Fbm2(x / 2500, y / 2500, 4, 0, 0, 55);
    Rgba forest{0.86f, 0.78f, 0.66f, 1.f}, moss{0.62f, 0.74f, 0.46f, 1.f}, grass{0.56f, 0.80f, 0.36f, 1.f};
    double mossy = SmoothStep(0.1, 0.5, n);
    Rgba c{forest.r + (moss.r - forest.r) * float(mossy), forest.g + (moss.g - forest.g) * float(mossy),
           forest.b + (moss.b - forest.b) * float(mossy), 1.f};
    double g = SmoothStep(1.25, 0.85, gd);
    return Rgba{c.r + (grass.r - c.r) * float(g), c.g + (grass.g - c.g) * float(g), c.b + (grass.b - c.b) * float(g), 1.f};
}

double SunLight(const ShadowGrid& shadows, double x, double y, V3 sun)
{
    V3 n = TerrainNormal(x, y);
    V3 p(x, y, GroundHeight(x, y) + 5);
    double lambert = std::max(0.0, Dot(n, sun));
    return lambert * shadows.Transmittance(p);
}

// Near trunks the ground gets less sky.
double Occlusion(const ShadowGrid& shadows, double x, double y)
{
    double occ = 1.0;
    for (const ShadowCaster& c : shadows.Casters()) {
        double dx = x - c.base.x, dy = y - c.base.y;
        double d2 = dx * dx + dy * dy;
        if (d2 < 1600 * 1600)
            occ *= 1.0 - 0.28 * std::exp(-d2 / (650.0 * 650.0));
    }
    // The canopy also hides much of the sky from the forest floor.
    return occ * Lerp(1.0, 0.72, SmoothStep(0.95, 1.5, GladeDistance(x, y)) * SmoothStep(16000, 13000, std::hypot(x - kGlade.x, y - kGlade.y)));
}

// ---------------------------------------------------------------------------
// Pack helpers.

struct PackTexture {
    std::string name;
    int width;
    int height;
};

class TextureSet {
public:
    TextureSet(ScenePack::Scene& scene, Output& out, bool previews) : m_Scene(scene), m_Out(out), m_Previews(previews) {}

    PackTexture AddDds(const std::string& name, const Image& img, DxtFormat fmt, float alphaRef = 0.f)
    {
        std::vector<uint8_t> dds = WriteDds(img, fmt, alphaRef);
        ScenePack::TextureImage* ti = m_Scene.add_textureimage();
        ti->set_name(name);
        ti->set_data(dds.data(), dds.size());
        if (m_Previews)
            m_Out.previews.push_back({name, img});
        return PackTexture{name, img.Width(), img.Height()};
    }

private:
    ScenePack::Scene& m_Scene;
    Output& m_Out;
    bool m_Previews;
};

MapDesc Map(const char* type, const PackTexture& t, int channel, int address)
{
    return MapDesc{type, t.name, channel, address, t.width, t.height};
}

void AddMeshObject(ScenePack::Scene& scene, const std::string& name, const M4& world, const MeshData& mesh, int fvf,
                   const std::string& material)
{
    ScenePack::GeomObject* g = AddGeomObject(scene, name, world);
    ScenePack::MeshFrame* f = g->add_meshframe();
    f->set_time(0);
    if (!FillMesh(f->add_mesh(), mesh, fvf, material))
        std::fprintf(stderr, "scenegen: %s has too many vertices\n", name.c_str());
}

std::string Numbered(const char* prefix, int n, int digits)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "%s%0*d", prefix, digits, n);
    return buf;
}

M4 Translation(const V3& p) { return M4::FromAxes(V3(1, 0, 0), V3(0, 1, 0), V3(0, 0, 1), p); }

// A square of ground following the height field: `cells` x `cells` quads from
// (x0, y0), positions relative to `origin`; coordinate set 0 tiles the ground
// texture every `tile` units, set 1 spans the square for its light map (rows
// from north to south).
MeshData GroundGrid(double x0, double y0, double size, int cells, const V3& origin, double tile)
{
    MeshData mesh;
    for (int j = 0; j <= cells; ++j)
        for (int i = 0; i <= cells; ++i) {
            double x = x0 + size * i / cells, y = y0 + size * j / cells;
            Vertex v;
            v.pos = V3(x, y, GroundHeight(x, y)) - origin;
            v.normal = TerrainNormal(x, y);
            v.u0 = x / tile;
            v.v0 = -y / tile;
            v.u1 = double(i) / cells;
            v.v1 = 1.0 - double(j) / cells;
            mesh.Add(v);
        }
    for (int j = 0; j < cells; ++j)
        for (int i = 0; i < cells; ++i) {
            uint32_t a = j * (cells + 1) + i, b = a + 1, c = a + cells + 1, d = c + 1;
            mesh.TriFacing(a, b, d, V3(0, 0, 1));
            mesh.TriFacing(a, d, c, V3(0, 0, 1));
        }
    return mesh;
}

// A grass sample: three crossed upright cards, roots at the origin.
MeshData GrassSampleMesh(double width, double height)
{
    MeshData m;
    for (int k = 0; k < 3; ++k) {
        double a = k * kPi / 3 + 0.3;
        V3 side(std::cos(a) * width / 2, std::sin(a) * width / 2, 0);
        V3 corners[4] = {-side, side, side + V3(0, 0, height), -side + V3(0, 0, height)};
        const double us[4] = {0, 1, 1, 0}, vs[4] = {1, 1, 0, 0};
        uint32_t idx[4];
        for (int c = 0; c < 4; ++c) {
            Vertex v;
            v.pos = corners[c];
            v.normal = Normalize(V3(0, 0, 1) + V3(-std::sin(a), std::cos(a), 0) * 0.3);
            v.u0 = us[c];
            v.v0 = vs[c];
            idx[c] = m.Add(v);
        }
        V3 front(-std::sin(a), std::cos(a), 0);
        m.TriFacing(idx[0], idx[1], idx[2], front);
        m.TriFacing(idx[0], idx[2], idx[3], front);
    }
    return m;
}

} // namespace

double GroundHeight(double x, double y)
{
    double h = 420 * Noise::Fbm2(x / 16000 + 3.1, y / 16000 + 1.7, 4, 0, 0, 11) +
               90 * Noise::Fbm2(x / 3500, y / 3500, 3, 0, 0, 12);
    double gx = x - kGlade.x, gy = y - kGlade.y;
    double flat = SmoothStep(7000, 3000, std::sqrt(gx * gx + gy * gy));
    h = Lerp(h, 0.35 * h - 40, flat);
    double r = std::sqrt(x * x + y * y);
    h += 5200 * std::pow(SmoothStep(22000, 62000, r), 1.6) *
         (0.75 + 0.35 * Noise::Fbm2(x / 9000, y / 9000, 3, 0, 0, 13));
    return h;
}

void Build(Output& out, bool wantPreviews)
{
    ScenePack::Scene& scene = out.scene;
    TextureSet textures(scene, out, wantPreviews);
    const V3 sun = Sky::SunDirection();

    // Textures shared by many objects.
    PackTexture forestFloor = textures.AddDds("Ground_Forest.dds", Textures::ForestFloor(1024, 101), DxtFormat::Dxt1);
    PackTexture gladeGround = textures.AddDds("Ground_Glade.dds", Textures::GladeGround(512, 102), DxtFormat::Dxt1);
    PackTexture barkOak = textures.AddDds("Bark_Oak.dds", Textures::Bark(Textures::BarkKind::Oak, 512, 1024, 103), DxtFormat::Dxt1);
    PackTexture barkBeech = textures.AddDds("Bark_Beech.dds", Textures::Bark(Textures::BarkKind::Beech, 512, 1024, 104), DxtFormat::Dxt1);
    const float leafRef = 0.5f;
    PackTexture leavesOak = textures.AddDds("Leaves_Oak.dds", Textures::LeafSprig(Textures::LeafKind::Oak, 512, 105), DxtFormat::Dxt5, leafRef);
    PackTexture leavesBeech = textures.AddDds("Leaves_Beech.dds", Textures::LeafSprig(Textures::LeafKind::Beech, 512, 106), DxtFormat::Dxt5, leafRef);
    PackTexture shade = textures.AddDds("Shade.dds", Textures::ShadeRamp(64, 16), DxtFormat::Dxt1);
    PackTexture ray = textures.AddDds("SunRay.dds", Textures::SunRay(128, 512, 107), DxtFormat::Dxt5);
    PackTexture treeLine = textures.AddDds("TreeLine.dds", Textures::TreeLine(2048, 256, 108), DxtFormat::Dxt5, leafRef);
    const Textures::GrassKind grassKinds[4] = {Textures::GrassKind::Blades, Textures::GrassKind::Fern,
                                               Textures::GrassKind::Flowers, Textures::GrassKind::Tall};
    const char* grassNames[4] = {"Grass_Blades.dds", "Grass_Fern.dds", "Grass_Flowers.dds", "Grass_Tall.dds"};
    PackTexture grassTex[4];
    for (int i = 0; i < 4; ++i)
        grassTex[i] = textures.AddDds(grassNames[i], Textures::GrassClump(grassKinds[i], 256, 128 + (i == 3 ? 128 : 0) + (i == 1 ? 64 : 0), 110 + i),
                                      DxtFormat::Dxt3, leafRef);

    // Materials of the trees, rays and the far tree line.
    AddMaterial(scene, "Bark_Oak", false, 0, {Map("Diffuse", barkOak, 0, kAddressWrap), Map("Light", shade, 1, kAddressClamp)});
    AddMaterial(scene, "Bark_Beech", false, 0, {Map("Diffuse", barkBeech, 0, kAddressWrap), Map("Light", shade, 1, kAddressClamp)});
    AddMaterial(scene, "Leaves_Oak", true, 128, {Map("DiffuseAlpha", leavesOak, 0, kAddressClamp), Map("Light", shade, 1, kAddressClamp)});
    AddMaterial(scene, "Leaves_Beech", true, 128, {Map("DiffuseAlpha", leavesBeech, 0, kAddressClamp), Map("Light", shade, 1, kAddressClamp)});
    AddMaterial(scene, "SunRay", true, 0, {Map("Diffuse", ray, 0, kAddressClamp)});
    AddMaterial(scene, "TreeLine", true, 128, {Map("DiffuseAlpha", treeLine, 0, kAddressWrap)});

    // Cameras first: the trees keep out of their way.
    std::vector<CameraPath> cams = MakeCameraPaths();
    std::vector<PlacedTree> trees = PlaceTrees(cams);
    ParallelFor(static_cast<int>(trees.size()), [&](int i) { trees[i].model = BuildTree(trees[i].params, sun); });
    ShadowGrid shadows(trees, sun);

    // Terrain: chunks with their own light maps.
    std::vector<std::vector<uint8_t>> chunkLightmaps(kChunks * kChunks);
    std::vector<Image> chunkImages(kChunks * kChunks);
    const double chunkSize = 2 * kWorldHalf / kChunks;
    ParallelFor(kChunks * kChunks, [&](int ci) {
        int cx = ci % kChunks, cy = ci / kChunks;
        double x0 = -kWorldHalf + cx * chunkSize, y1 = -kWorldHalf + (cy + 1) * chunkSize;
        Image lm(kChunkLightmap, kChunkLightmap);
        for (int j = 0; j < kChunkLightmap; ++j)
            for (int i = 0; i < kChunkLightmap; ++i) {
                double x = x0 + (i + 0.5) / kChunkLightmap * chunkSize, y = y1 - (j + 0.5) / kChunkLightmap * chunkSize;
                double light = SunLight(shadows, x, y, sun);
                double amb = 0.42 * Occlusion(shadows, x, y);
                Rgba tint = GroundTint(x, y);
                lm.At(i, j) = Rgba{float(tint.r * (amb * 0.92 + light * 0.62)), float(tint.g * (amb * 0.97 + light * 0.58)),
                                   float(tint.b * (amb * 1.05 + light * 0.48)), 1.f};
            }
        chunkLightmaps[ci] = WriteDds(lm, DxtFormat::Dxt1);
        chunkImages[ci] = std::move(lm);
    });
    for (int ci = 0; ci < kChunks * kChunks; ++ci) {
        int cx = ci % kChunks, cy = ci / kChunks;
        std::string name = Numbered("Terrain", ci + 1, 2);
        std::string lmName = name + "_Light.dds";
        ScenePack::TextureImage* ti = scene.add_textureimage();
        ti->set_name(lmName);
        ti->set_data(chunkLightmaps[ci].data(), chunkLightmaps[ci].size());
        PackTexture lmTex{lmName, kChunkLightmap, kChunkLightmap};
        AddMaterial(scene, name, false, 0, {Map("Diffuse", forestFloor, 0, kAddressWrap), Map("Light", lmTex, 1, kAddressClamp)});
        double x0 = -kWorldHalf + cx * chunkSize, y0 = -kWorldHalf + cy * chunkSize;
        V3 origin(x0 + chunkSize / 2, y0 + chunkSize / 2, 0);
        MeshData mesh = GroundGrid(x0, y0, chunkSize, kChunkCells, origin, 400.0);
        AddMeshObject(scene, name, Translation(origin), mesh, kFvfPosNormalTex2, name);
        if (wantPreviews && (ci == 27 || ci == 36))
            out.previews.push_back({lmName, chunkImages[ci]});
    }

    // The grass ground: hidden by the tuning, it gives the grass its heights
    // and light. One mesh, one material with a light map.
    {
        const int lmSize = 512;
        Image lm(lmSize, lmSize);
        ParallelFor(lmSize, [&](int j) {
            for (int i = 0; i < lmSize; ++i) {
                double x = kGlade.x - kGrassHalf + (i + 0.5) / lmSize * 2 * kGrassHalf;
                double y = kGlade.y + kGrassHalf - (j + 0.5) / lmSize * 2 * kGrassHalf;
                double light = SunLight(shadows, x, y, sun);
                double amb = 0.42 * Occlusion(shadows, x, y);
                lm.At(i, j) = Rgba{float(amb * 0.95 + light * 0.6), float(amb * 0.98 + light * 0.58),
                                   float(amb * 1.05 + light * 0.5), 1.f};
            }
        });
        PackTexture lmTex = textures.AddDds("Grass_Surface01_Light.dds", lm, DxtFormat::Dxt1);
        AddMaterial(scene, "Grass_Surface01", false, 0,
                    {Map("Diffuse", gladeGround, 0, kAddressWrap), Map("Light", lmTex, 1, kAddressClamp)});
        V3 origin(kGlade.x, kGlade.y, 0);
        MeshData mesh = GroundGrid(kGlade.x - kGrassHalf, kGlade.y - kGrassHalf, 2 * kGrassHalf, kGrassCells, origin, 300.0);
        AddMeshObject(scene, "Grass_Surface01", Translation(origin), mesh, kFvfPosNormalTex2, "Grass_Surface01");

        // Where the grass grows: bright in the clearing, sparse under the
        // trees, nothing at the trunks. Rows from north (v = 0) to south.
        const int hm = 256;
        Image heights(hm, hm);
        for (int j = 0; j < hm; ++j)
            for (int i = 0; i < hm; ++i) {
                double x = kGlade.x - kGrassHalf + (i + 0.5) / hm * 2 * kGrassHalf;
                double y = kGlade.y + kGrassHalf - (j + 0.5) / hm * 2 * kGrassHalf;
                double gd = GladeDistance(x, y);
                double open = SmoothStep(1.25, 0.85, gd);
                double n = Noise::Fbm2(x / 900, y / 900, 4, 0, 0, 66);
                double lit = SunLight(shadows, x, y, sun);
                double level = open * (0.55 + 0.3 * n + 0.25 * lit) + (1 - open) * Clamp01(0.12 + 0.25 * n);
                for (const ShadowCaster& c : shadows.Casters()) {
                    double d = std::hypot(x - c.base.x, y - c.base.y);
                    if (d < 500)
                        level *= SmoothStep(c.trunkRadius + 20, 500, d);
                }
                float l = static_cast<float>(Clamp01(level));
                heights.At(i, j) = Rgba{l, l, l, 1.f};
            }
        out.heightMapJpeg = EncodeJpeg(heights, 92);
        out.grass.heightMap = heights;
        out.grass.minX = kGlade.x - kGrassHalf;
        out.grass.minY = kGlade.y - kGrassHalf;
        out.grass.size = 2 * kGrassHalf;
        out.grass.ground = GroundHeight;
        if (wantPreviews)
            out.previews.push_back({"Grass_Surface01_01.jpg", heights});
    }

    // Grass samples: removed from drawing by the grass; standing in the
    // clearing as single tufts otherwise.
    const double sampleSize[4][2] = {{150, 55}, {130, 95}, {100, 60}, {110, 110}};
    for (int i = 0; i < 4; ++i) {
        std::string name = Numbered("Grass_Sample", i + 1, 2);
        AddMaterial(scene, name, true, 96, {Map("DiffuseAlpha", grassTex[i], 0, kAddressClamp)});
        double x = kGlade.x - 600 + 300 * i, y = kGlade.y - 900;
        AddMeshObject(scene, name, Translation(V3(x, y, GroundHeight(x, y))), GrassSampleMesh(sampleSize[i][0], sampleSize[i][1]),
                      kFvfPosNormalTex1, name);
    }

    // Trees: bark object and leaves object each.
    for (size_t i = 0; i < trees.size(); ++i) {
        const PlacedTree& t = trees[i];
        bool oak = t.params.species == TreeSpecies::Oak;
        std::string num = Numbered("", static_cast<int>(i + 1), 3);
        // A turn of its own keeps each tree from looking cloned.
        double a = (t.params.seed % 360) * kPi / 180;
        M4 world = M4::FromAxes(V3(std::cos(a), std::sin(a), 0), V3(-std::sin(a), std::cos(a), 0), V3(0, 0, 1), t.base);
        AddMeshObject(scene, "Tree" + num, world, t.model.wood, kFvfPosNormalTex2, oak ? "Bark_Oak" : "Bark_Beech");
        AddMeshObject(scene, "Leaves" + num, world, t.model.leaves, kFvfPosNormalTex2, oak ? "Leaves_Oak" : "Leaves_Beech");
    }
    out.leavesList = "[Tree]\r\nLeaves.*\r\n";

    // The far tree line: three rings of tree silhouettes beyond the modelled wood.
    // Blended parts are drawn far to near by their pivots' distance from the
    // eye, and rings sharing one pivot would tie. So each ring's pivot lies
    // below the glade, the deeper the farther out the ring: from anywhere in
    // the wood the rings are then drawn outer to inner, before every nearer
    // blended part, and in the same order every frame.
    const double rings[3] = {15500, 18500, 23000};
    const double pivotDrop = 50000;
    for (int r = 0; r < 3; ++r) {
        const double drop = pivotDrop * (r + 1);
        MeshData mesh;
        const int seg = 120;
        double repeats = 14 + 4 * r;
        for (int s = 0; s <= seg; ++s) {
            double a = 2 * kPi * s / seg + r * 0.4;
            double x = kGlade.x + std::cos(a) * rings[r], y = kGlade.y + std::sin(a) * rings[r];
            double g = GroundHeight(x, y);
            double top = 2600 + 500 * r + 300 * Noise::Gradient2(a * 3, r, 0, 0, 91);
            for (int k = 0; k < 2; ++k) {
                Vertex v;
                v.pos = V3(x - kGlade.x, y - kGlade.y, (k == 0 ? g - 300 : g + top) + drop);
                v.normal = Normalize(V3(-std::cos(a), -std::sin(a), 0.2));
                v.u0 = repeats * s / seg;
                v.v0 = k == 0 ? 0.98 : 0.0;
                mesh.Add(v);
            }
        }
        for (int s = 0; s < seg; ++s) {
            uint32_t a = s * 2, b = a + 1, c = a + 2, d = a + 3;
            V3 inward(-mesh.vertices[a].pos.x, -mesh.vertices[a].pos.y, 0);
            mesh.TriFacing(a, c, b, inward);
            mesh.TriFacing(b, c, d, inward);
        }
        AddMeshObject(scene, Numbered("TreeLine", r + 1, 2), Translation(V3(kGlade.x, kGlade.y, -drop)), mesh, kFvfPosNormalTex1,
                      "TreeLine");
    }

    // Sun rays: shafts from the canopy to the ground, leaning toward the sun;
    // "bb_" turns each about its own Z axis to face the camera.
    {
        Rng rng(777);
        int made = 0;
        for (int attempt = 0; made < 93 && attempt < 20000; ++attempt) {
            double a = rng.Range(0, 2 * kPi), rr = rng.Range(3200, 10500);
            double x = kGlade.x + std::cos(a) * rr, y = kGlade.y + std::sin(a) * rr;
            // The shaft must fall through a crown: its top lies in one.
            double len = rng.Range(2300, 3400);
            V3 foot(x, y, GroundHeight(x, y) - 40);
            V3 top = foot + sun * len;
            bool throughCrown = false, hitsTrunk = false;
            for (const ShadowCaster& c : shadows.Casters()) {
                V3 o((top.x - c.centre.x) / c.radii.x, (top.y - c.centre.y) / c.radii.y, (top.z - c.centre.z) / c.radii.z);
                if (Dot(o, o) < 1.3)
                    throughCrown = true;
                if (std::hypot(x - c.base.x, y - c.base.y) < 250)
                    hitsTrunk = true;
            }
            if (!throughCrown || hitsTrunk)
                continue;
            ++made;
            // Names run bb_Ray01 .. bb_Ray09, then bb_Ray010 .. bb_Ray093.
            std::string name = made < 10 ? Numbered("bb_Ray", made, 2) : Numbered("bb_Ray0", made, 2);
            double w = rng.Range(160, 380);
            MeshData mesh;
            const double us[4] = {0, 1, 1, 0}, vs[4] = {1, 1, 0, 0};
            V3 corners[4] = {V3(-w / 2, 0, 0), V3(w / 2, 0, 0), V3(w / 2, 0, len), V3(-w / 2, 0, len)};
            uint32_t idx[4];
            for (int c = 0; c < 4; ++c) {
                Vertex v;
                v.pos = corners[c];
                v.normal = V3(0, 1, 0);
                v.u0 = us[c];
                v.v0 = vs[c];
                idx[c] = mesh.Add(v);
            }
            mesh.TriFacing(idx[0], idx[1], idx[2], V3(0, 1, 0));
            mesh.TriFacing(idx[0], idx[2], idx[3], V3(0, 1, 0));
            M4 world = FrameAlongZ(sun, V3(-sun.y, sun.x, 0), foot);
            AddMeshObject(scene, name, world, mesh, kFvfPosNormalTex1, "SunRay");
        }
        if (made != 93)
            std::fprintf(stderr, "scenegen: only %d sun rays found a place\n", made);
    }

    // Sound dummies where the animals would be: woodpeckers on trunks, birds
    // in the crowns, crickets in the grass of the clearing.
    {
        std::vector<const PlacedTree*> near;
        for (const PlacedTree& t : trees)
            if (t.params.detailed)
                near.push_back(&t);
        auto marker = [&](const std::string& name, const V3& p) { AddGeomObject(scene, name, Translation(p)); };
        for (int i = 0; i < 4; ++i) {
            const PlacedTree& t = *near[(i * 37 + 5) % near.size()];
            V3 p = t.base + V3(t.params.trunkRadius * 0.8, 0, 600 + 150 * i);
            marker(Numbered("Dummy_sound_woodpecker", i + 1, 2), p);
        }
        for (int i = 0; i < 12; ++i) {
            const PlacedTree& t = *near[(i * 53 + 11) % near.size()];
            V3 p = t.base + t.model.perches[i % t.model.perches.size()];
            marker(Numbered("Dummy_sound_birds", i + 1, 2), p);
        }
        Rng rng(4711);
        for (int i = 0; i < 8; ++i) {
            double a = 2 * kPi * i / 8 + rng.Range(-0.3, 0.3), r = rng.Range(0.3, 0.8) * GladeRadius(a);
            double x = kGlade.x + std::cos(a) * r, y = kGlade.y + std::sin(a) * r;
            marker(Numbered("Dummy_sound_crickets", i + 1, 2), V3(x, y, GroundHeight(x, y) + 15));
        }
        // Exactly one metre apart: the scale of the scene for the sounds.
        double mx = kGlade.x, my = kGlade.y;
        double mz = GroundHeight(mx, my);
        marker("Dummy_meter01", V3(mx, my, mz));
        marker("Dummy_meter02", V3(mx + 100, my, mz));
    }

    // The tour's cameras.
    for (const CameraPath& c : cams) {
        ScenePack::Camera* cam = scene.add_camera();
        ScenePack::ObjectProperties* o = cam->mutable_object();
        o->set_name(c.name);
        o->set_parentname("Scene Root");
        o->set_animtimestart(0);
        o->set_animtimeend(kCameraEnd);
        for (int i = 0; i < kCameraKeys; ++i) {
            double t = double(CameraKeyTime(i)) / kCameraEnd;
            ScenePack::MatrixFrame* f = o->add_matrixframe();
            f->set_time(CameraKeyTime(i));
            SetMatrix(f->mutable_matrix(), CameraMatrix(c.pos(t), c.look(t)));
        }
        // Perspective, 4:3, about 48.75 degrees high; near and far as the
        // tuning's defaults (the woodland sets its own on loading).
        const double zn = 11.0, zf = 817000.0;
        M4 p{};
        p.m[0][0] = 1.655285;
        p.m[1][1] = 2.2070467;
        p.m[2][2] = zf / (zf - zn);
        p.m[2][3] = 1.0;
        p.m[3][2] = -zn * zf / (zf - zn);
        SetMatrix(cam->mutable_projectionmatrix(), p);
    }
    AddEnvironment(scene);
}

} // namespace Woodland
