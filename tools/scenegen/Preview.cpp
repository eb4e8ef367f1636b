/*
 * Renders a scene pack in software. Load decodes each DDS texture at a mip level no wider than a
 * limit and builds materials from their maps. DrawMesh unpacks vertices and 16-bit indices and
 * projects them through a Raster, which clips each triangle at the near plane and fills it with a
 * depth test, perspective-correct texture lookups, light-map modulation or additive blending.
 * RenderCamera paints the sky first, then opaque objects, then optional planted grass, and last
 * the camera-facing rays so they add onto what is already drawn. TopDownMap lays terrain light
 * maps out from above and marks objects and camera paths as coloured dots.
 */
#include "Preview.h"

#include "Dxt.h"
#include "Math3.h"
#include "Noise.h"
#include "Rng.h"
#include "Sky.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

namespace Preview {
namespace {

// A decoded texture level. Each texture map that names it sets wrap, so a texture shared by maps
// with different address modes keeps the mode of the last map Load processes.
struct Tex {
    Image img;
    bool wrap = true;
};

// Filled by Load from one pack material. The pointers borrow textures owned by a Loaded, so a Mat
// is only usable while that Loaded lives. A lightChannel of 1 samples the light map with the
// second UV pair, and any other value uses the first.
struct Mat {
    const Tex* diffuse = nullptr;
    const Tex* light = nullptr;
    int lightChannel = 1;
    bool alphaTest = false;
    float alphaRef = 0.5f;
    bool twoSided = false;
    bool additive = false;
};

// A vertex after Project: clip-space x, y, z and w, plus two UV pairs that are carried through
// clipping and interpolated per pixel.
struct PV {
    double x, y, z, w; // clip space
    double u0, v0, u1, v1;
};

// Holds the colour target and a per-pixel depth buffer filled with 1e30, so the first fragment
// with z up to 1 passes at any pixel. SetCamera must run before Project, which reads view and
// proj.
class Raster {
public:
    Raster(int w, int h) : W(w), H(h), colour(w, h), depth(static_cast<size_t>(w) * h, 1e30) {}

    void SetCamera(const M4& world)
    {
        // The view is the inverse of the camera's world matrix with its Z axis
        // turned round: the camera looks along its local -Z.
        view = InverseRigid(world);
        // Negating the third column flips the Z that every transformed point gets, so points in
        // front of the camera come out with positive view-space Z.
        for (int i = 0; i < 4; ++i)
            view.m[i][2] = -view.m[i][2];
        // With w equal to view-space Z, the depth terms below make z/w run from 0 at the near
        // distance to 1 at the far one: at vz = 11, z = 0; at vz = 817000, z = zf and z/w = 1.
        const double zn = 11, zf = 817000;
        // Project reads only [0][0], [1][1], [2][2] and [3][2] of this matrix and sets w itself,
        // so other entries have no effect on drawing.
        proj = M4{};
        proj.m[0][0] = 1.655285;
        proj.m[1][1] = 2.2070467;
        proj.m[2][2] = zf / (zf - zn);
        proj.m[2][3] = 1;
        proj.m[3][2] = -zn * zf / (zf - zn);
        // Kept so DrawGrass can measure distances from the camera position stored in its fourth
        // row.
        camWorld = world;
    }

    // Multiplies out only the non-zero projection terms rather than a full matrix product. A point
    // 100 units ahead of the camera gets w = 100. UVs pass through unchanged.
    PV Project(const V3& p, double u0, double v0, double u1, double v1) const
    {
        V3 vp = view.TransformPoint(p);
        PV r;
        r.x = vp.x * proj.m[0][0];
        r.y = vp.y * proj.m[1][1];
        r.z = vp.z * proj.m[2][2] + proj.m[3][2];
        r.w = vp.z;
        r.u0 = u0; r.v0 = v0; r.u1 = u1; r.v1 = v1;
        return r;
    }

    // Clips one triangle against z >= 0. Each edge keeps its start point if inside and adds the
    // crossing point when its ends straddle the plane, giving 0, 3 or 4 vertices, drawn as a fan
    // from out[0]. Example: one vertex behind gives two kept vertices plus two crossings, a quad
    // drawn as two triangles.
    void Triangle(const PV& a, const PV& b, const PV& c, const Mat& m)
    {
        // Clip against the near plane (z >= 0 in Direct3D's clip space).
        PV in[3] = {a, b, c}, out[4];
        int n = 0;
        for (int i = 0; i < 3; ++i) {
            const PV& p = in[i];
            const PV& q = in[(i + 1) % 3];
            bool pin = p.z >= 0, qin = q.z >= 0;
            if (pin)
                out[n++] = p;
            if (pin != qin) {
                // t is where z reaches 0 along p to q. Every attribute, w included, is
                // interpolated with the same t, which holds because clip space is linear before
                // the divide.
                double t = p.z / (p.z - q.z);
                PV r;
                r.x = p.x + (q.x - p.x) * t; r.y = p.y + (q.y - p.y) * t;
                r.z = p.z + (q.z - p.z) * t; r.w = p.w + (q.w - p.w) * t;
                r.u0 = p.u0 + (q.u0 - p.u0) * t; r.v0 = p.v0 + (q.v0 - p.v0) * t;
                r.u1 = p.u1 + (q.u1 - p.u1) * t; r.v1 = p.v1 + (q.v1 - p.v1) * t;
                out[n++] = r;
            }
        }
        for (int i = 1; i + 1 < n; ++i)
            Draw(out[0], out[i], out[i + 1], m);
    }

    // Public so callers can read the finished colour and camWorld. depth holds z/w per pixel,
    // row-major at y * W + x.
    int W, H;
    Image colour;
    std::vector<double> depth;
    M4 view, proj, camWorld;

private:
    // Rasterises one clipped triangle by testing every pixel centre in its clamped bounding box
    // against barycentric weights.
    void Draw(const PV& a, const PV& b, const PV& c, const Mat& m)
    {
        struct S {
            double x, y, z, iw, u0, v0, u1, v1;
        };
        auto toScreen = [&](const PV& p) {
            // Clamping w at 1e-6 keeps the divide finite. x/w in [-1, 1] maps to [0, W], and y is
            // flipped so +1 is the top row: x/w = 0 lands at W/2. UVs are stored multiplied by 1/w
            // so they can be interpolated linearly in screen space.
            double iw = 1.0 / std::max(p.w, 1e-6);
            return S{(p.x * iw * 0.5 + 0.5) * W, (0.5 - p.y * iw * 0.5) * H, p.z * iw, iw,
                     p.u0 * iw, p.v0 * iw, p.u1 * iw, p.v1 * iw};
        };
        S s[3] = {toScreen(a), toScreen(b), toScreen(c)};
        // Signed area in screen space (y down): positive is clockwise as the
        // viewer sees it, the front side; the other side is culled unless the
        // material is two-sided.
        double area = (s[1].x - s[0].x) * (s[2].y - s[0].y) - (s[2].x - s[0].x) * (s[1].y - s[0].y);
        // Triangles with almost no area are dropped, which also keeps the division by area below
        // finite.
        if (std::fabs(area) < 1e-9 || (!m.twoSided && area < 0))
            return;
        // The box is clamped to the image, so off-screen parts cost nothing and every index stays
        // inside colour and depth.
        int x0 = std::max(0, static_cast<int>(std::floor(std::min({s[0].x, s[1].x, s[2].x}))));
        int x1 = std::min(W - 1, static_cast<int>(std::ceil(std::max({s[0].x, s[1].x, s[2].x}))));
        int y0 = std::max(0, static_cast<int>(std::floor(std::min({s[0].y, s[1].y, s[2].y}))));
        int y1 = std::min(H - 1, static_cast<int>(std::ceil(std::max({s[0].y, s[1].y, s[2].y}))));
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x) {
                double px = x + 0.5, py = y + 0.5;
                // Each weight is the signed area of the sub-triangle opposite a vertex over the
                // full signed area. All three are non-negative only inside, for either winding,
                // which matters when twoSided lets back faces through.
                double w0 = ((s[1].x - px) * (s[2].y - py) - (s[2].x - px) * (s[1].y - py)) / area;
                double w1 = ((s[2].x - px) * (s[0].y - py) - (s[0].x - px) * (s[2].y - py)) / area;
                double w2 = 1 - w0 - w1;
                if (w0 < 0 || w1 < 0 || w2 < 0)
                    continue;
                double z = w0 * s[0].z + w1 * s[1].z + w2 * s[2].z;
                size_t at = static_cast<size_t>(y) * W + x;
                // Only a strictly nearer fragment wins, so a later one at equal depth loses. z
                // above 1 is past the far plane.
                if (z >= depth[at] || z > 1)
                    continue;
                // Interpolating 1/w and the UV/w values linearly and then dividing by the
                // interpolated 1/w gives perspective-correct UVs.
                double iw = w0 * s[0].iw + w1 * s[1].iw + w2 * s[2].iw;
                double u0 = (w0 * s[0].u0 + w1 * s[1].u0 + w2 * s[2].u0) / iw;
                double v0 = (w0 * s[0].v0 + w1 * s[1].v0 + w2 * s[2].v0) / iw;
                double u1 = (w0 * s[0].u1 + w1 * s[1].u1 + w2 * s[2].u1) / iw;
                double v1 = (w0 * s[0].v1 + w1 * s[1].v1 + w2 * s[2].v1) / iw;
                // Without a diffuse texture the surface is a mid grey and fully opaque.
                Rgba t = m.diffuse ? m.diffuse->img.Sample(u0, v0, m.diffuse->wrap) : Rgba{0.7f, 0.7f, 0.7f, 1.f};
                // Fragments below the alpha reference are skipped before any write, so they leave
                // neither colour nor depth behind.
                if (m.alphaTest && t.a < m.alphaRef)
                    continue;
                if (m.light) {
                    Rgba l = m.lightChannel == 1 ? m.light->img.Sample(u1, v1, m.light->wrap)
                                                 : m.light->img.Sample(u0, v0, m.light->wrap);
                    // The light sample is scaled by 1.25 before modulating. These products are not
                    // clamped in the opaque path.
                    t.r *= l.r * 1.25f; t.g *= l.g * 1.25f; t.b *= l.b * 1.25f;
                }
                Rgba& dst = colour.At(x, y);
                // Additive fragments add 40% of their alpha-weighted colour, capped at 1 per
                // channel, and never write depth. They therefore never hide later geometry, which
                // is why RenderCamera draws them last.
                if (m.additive) {
                    float a = t.a * 0.4f;
                    dst.r = std::min(1.f, dst.r + t.r * a);
                    dst.g = std::min(1.f, dst.g + t.g * a);
                    dst.b = std::min(1.f, dst.b + t.b * a);
                } else {
                    dst = Rgba{t.r, t.g, t.b, 1.f};
                    depth[at] = z;
                }
            }
    }
};

// Copies four bytes at byte offset at into a float, in host byte order. The caller keeps at + 4
// within s.
float ReadF(const std::string& s, size_t at)
{
    float f;
    std::memcpy(&f, s.data() + at, 4);
    return f;
}

// Value i goes to row i / 4, column i % 4, so values 12 to 14 land in row 3, the translation that
// callers read. Any count other than 16 leaves the identity.
M4 FromMessage(const ScenePack::Matrix& m)
{
    M4 r = M4::Identity();
    if (m.values_size() == 16)
        for (int i = 0; i < 16; ++i)
            r.m[i / 4][i % 4] = m.values(i);
    return r;
}

// Textures sit behind unique_ptr so the addresses that Mat keeps do not move as more entries are
// inserted.
struct Loaded {
    std::map<std::string, std::unique_ptr<Tex>> textures;
    std::map<std::string, Mat> materials;
};

// Images that ReadDdsInfo rejects are skipped, so a map naming one finds nothing and its material
// lacks that texture.
void Load(const ScenePack::Scene& scene, Loaded& out, int maxSize)
{
    for (const ScenePack::TextureImage& ti : scene.textureimage()) {
        std::vector<uint8_t> bytes(ti.data().begin(), ti.data().end());
        DdsInfo info;
        if (!ReadDdsInfo(bytes, info))
            continue;
        int level = 0;
        // Picks the first mip level at most maxSize wide, stopping at the last level present.
        // Example: a 1024-wide image with 11 levels and maxSize 256 gives level 2, since 1024 >> 2
        // = 256.
        while (level + 1 < info.mipCount && (info.width >> level) > maxSize)
            ++level;
        auto t = std::make_unique<Tex>();
        t->img = DecodeDdsLevel(bytes, info, level);
        out.textures[ti.name()] = std::move(t);
    }
    // Materials are built only after every texture has been loaded, so each pointer they take
    // refers to the final entry for its name.
    for (const ScenePack::Material& m : scene.material()) {
        Mat mat;
        mat.twoSided = m.twosided();
        // Maps the 0 to 255 reference onto the 0 to 1 range of sampled alpha: 128 becomes about
        // 0.502.
        mat.alphaRef = m.alpharef() / 255.f;
        for (const ScenePack::TextureMap& tm : m.texturemap()) {
            auto it = out.textures.find(tm.texture_size() ? tm.texture(0) : "");
            if (it == out.textures.end())
                continue;
            // Only address mode 0 samples with wrapping; every other mode passes false to Sample.
            it->second->wrap = tm.addressmodes() == 0;
            // A later map of the same kind replaces an earlier one. Map kinds other than these
            // three are ignored here.
            if (tm.typename_() == "Diffuse" || tm.typename_() == "DiffuseAlpha") {
                mat.diffuse = it->second.get();
                mat.alphaTest = tm.typename_() == "DiffuseAlpha";
            } else if (tm.typename_() == "Light") {
                mat.light = it->second.get();
                mat.lightChannel = tm.texcoordchannel();
            }
        }
        // Additive blending is chosen by material name alone.
        mat.additive = m.name() == "SunRay";
        out.materials[m.name()] = mat;
    }
}

// Position is read from bytes 0 to 11 and the first UV pair from 24 to 31. Only 40-byte vertices
// (format 0x212) carry a second pair at 32 to 39; otherwise it is 0.
void DrawMesh(Raster& r, const ScenePack::Mesh& mesh, const M4& world, const Mat& mat)
{
    int stride = mesh.vertexformat() == 0x212 ? 40 : 32;
    int n = mesh.numvertices();
    // A mesh whose byte sizes disagree with its counts is skipped whole. Passing this check keeps
    // every vertex read inside the buffer.
    if (static_cast<size_t>(n) * stride != mesh.vertices().size() || mesh.indices().size() != 2u * mesh.numindices())
        return;
    std::vector<PV> pv(n);
    for (int i = 0; i < n; ++i) {
        size_t o = static_cast<size_t>(i) * stride;
        V3 p(ReadF(mesh.vertices(), o), ReadF(mesh.vertices(), o + 4), ReadF(mesh.vertices(), o + 8));
        double u1 = stride == 40 ? ReadF(mesh.vertices(), o + 32) : 0, v1 = stride == 40 ? ReadF(mesh.vertices(), o + 36) : 0;
        pv[i] = r.Project(world.TransformPoint(p), ReadF(mesh.vertices(), o + 24), ReadF(mesh.vertices(), o + 28), u1, v1);
    }
    const std::string& ib = mesh.indices();
    // Indices are 16-bit little-endian, read three at a time as a triangle list. One or two
    // leftover indices are ignored, and a triangle naming a vertex at or past n is dropped.
    for (int t = 0; t + 2 < mesh.numindices(); t += 3) {
        auto idx = [&](int k) {
            return static_cast<int>(static_cast<uint8_t>(ib[2 * k]) | (static_cast<uint8_t>(ib[2 * k + 1]) << 8));
        };
        int a = idx(t), b = idx(t + 1), c = idx(t + 2);
        if (a < n && b < n && c < n)
            r.Triangle(pv[a], pv[b], pv[c], mat);
    }
}

// Plants the first grass sample roughly as the grass field does.
void DrawGrass(Raster& r, const ScenePack::Scene& scene, const Loaded& loaded, const GrassInput& g)
{
    // For each of the four sample kinds: a density factor, the lowest height-map level out of 255
    // where it grows, and a size factor. The budgets come to 60 * 1.9 * 60 = 6840 plants for kind
    // 1, needing level 100, and 126, 144 and 180 for the others, needing level 10.
    const double perCell[4] = {1.9, 0.035, 0.04, 0.05}, minLevel[4] = {100, 10, 10, 10}, total[4] = {0.7, 0.6, 0.8, 0.8};
    for (int s = 0; s < 4; ++s) {
        char name[32];
        std::snprintf(name, sizeof name, "Grass_Sample%02d", s + 1);
        const ScenePack::Mesh* mesh = nullptr;
        for (const ScenePack::GeomObject& go : scene.geomobject())
            if (go.object().name() == name && go.meshframe_size() && go.meshframe(0).mesh_size())
                mesh = &go.meshframe(0).mesh(0);
        auto mat = loaded.materials.find(name);
        if (!mesh || mat == loaded.materials.end())
            continue;
        // A fixed seed per kind gives the same placements on every run.
        Rng rng(99 + s);
        int budget = static_cast<int>(60 * perCell[s] * 60);
        // At most ten attempts per plant are allowed. Attempts that land where the height map is
        // too dark use up attempts but not the budget.
        for (int i = 0, placed = 0; i < budget * 10 && placed < budget; ++i) {
            double x = g.minX + rng.Unit() * g.size, y = g.minY + rng.Unit() * g.size;
            // v is flipped so texture row 0 is the largest Y. Sampling is done without wrapping.
            Rgba k = g.heightMap.Sample((x - g.minX) / g.size, 1 - (y - g.minY) / g.size, false);
            if (k.r <= 0 || k.r < minLevel[s] / 255.0)
                continue;
            ++placed;
            // The size is the height-map level reduced by up to 10% at random, times the kind's
            // factor. For kind 1 at level 0.8 with a draw of 0.5, that is (0.8 - 0.04) * 0.7 =
            // 0.532. The angle a is a random turn about Z.
            double scale = (k.r - rng.Unit() * 0.1 * k.r) * total[s], a = rng.Range(-kPi, kPi);
            // The columns are the rotated, uniformly scaled X and Y axes, the scaled Z axis, and a
            // translation set on the ground height at (x, y).
            M4 w = M4::FromAxes(V3(std::cos(a) * scale, std::sin(a) * scale, 0), V3(-std::sin(a) * scale, std::cos(a) * scale, 0),
                                V3(0, 0, scale), V3(x, y, g.ground(x, y)));
            V3 d = w.Row(3) - r.camWorld.Row(3);
            // Plants farther than 6000 units from the camera are not drawn, but they still count
            // against the budget.
            if (Dot(d, d) > 6000.0 * 6000.0)
                continue;
            DrawMesh(r, *mesh, w, mat->second);
        }
    }
}

} // namespace

// A missing camera, or one without keys, gives an image of the requested size. Otherwise only the
// first key's matrix is used.
Image RenderCamera(const ScenePack::Scene& scene, const std::string& cameraName, int width, int height,
                   const GrassInput* grass)
{
    Raster r(width, height);
    const ScenePack::Camera* cam = nullptr;
    for (const ScenePack::Camera& c : scene.camera())
        if (c.object().name() == cameraName)
            cam = &c;
    if (!cam || cam->object().matrixframe_size() == 0)
        return Image(width, height);
    M4 world = FromMessage(cam->object().matrixframe(0).matrix());
    r.SetCamera(world);
    // Forward is -Z, matching the view set up in SetCamera.
    V3 right = world.Row(0), up = world.Row(1), fwd = -world.Row(2);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Undoing the two projection scales turns each pixel centre into a view ray, so the
            // sky lines up with the geometry drawn over it. The image centre gives sx = sy = 0,
            // straight ahead.
            double sx = ((x + 0.5) / width * 2 - 1) / 1.655285, sy = (1 - (y + 0.5) / height * 2) / 2.2070467;
            r.colour.At(x, y) = Sky::Colour(fwd + right * sx + up * sy);
        }
    Loaded loaded;
    // Textures are decoded at most 256 pixels wide.
    Load(scene, loaded, 256);
    std::vector<const ScenePack::GeomObject*> rays;
    for (const ScenePack::GeomObject& go : scene.geomobject()) {
        const std::string& name = go.object().name();
        // Hidden in the program: the grass ground and the samples (drawn as
        // grass below); the rays come last, added to the picture.
        if (name == "Grass_Surface01" || name.rfind("Grass_Sample", 0) == 0 || go.meshframe_size() == 0)
            continue;
        // Rays are collected here so they can be drawn after every opaque surface.
        if (name.rfind("bb_", 0) == 0) {
            rays.push_back(&go);
            continue;
        }
        // Only the first matrix frame and the first mesh frame of each object are drawn.
        M4 w = FromMessage(go.object().matrixframe(0).matrix());
        for (const ScenePack::Mesh& mesh : go.meshframe(0).mesh()) {
            auto it = loaded.materials.find(mesh.materialname());
            if (it != loaded.materials.end())
                DrawMesh(r, mesh, w, it->second);
        }
    }
    if (grass)
        DrawGrass(r, scene, loaded, *grass);
    for (const ScenePack::GeomObject* go : rays) {
        // Turned about their Z axis toward the camera, as "bb_" objects are.
        M4 w = FromMessage(go->object().matrixframe(0).matrix());
        // c is the camera's offset from the ray. Removing its part along the object's Z leaves f,
        // pointing from the Z axis toward the camera. x completes a frame, so the mesh's local Y
        // faces the camera while its Z axis and origin stay put.
        V3 c = world.Row(3) - w.Row(3);
        V3 z = Normalize(w.Row(2));
        V3 f = Normalize(c - z * Dot(c, z));
        V3 x = Cross(f, z);
        // The axes are unit length, so any scale in the object's matrix is not kept.
        M4 bw = M4::FromAxes(x, f, z, w.Row(3));
        const ScenePack::Mesh& mesh = go->meshframe(0).mesh(0);
        auto it = loaded.materials.find(mesh.materialname());
        // A ray is skipped when the camera is within 1000 units of its Z axis.
        if (it != loaded.materials.end() && Length(c - z * Dot(c, z)) > 1000)
            DrawMesh(r, mesh, bw, it->second);
    }
    return r.colour;
}

// Maps world X to the right and world Y upward over a square centred on (cx, cy) with half-width
// half, on a dark grey background.
Image TopDownMap(const ScenePack::Scene& scene, int size, double cx, double cy, double half)
{
    Image img(size, size, Rgba{0.2f, 0.2f, 0.2f, 1.f});
    auto toPx = [&](double x, double y, int& px, int& py) {
        // Example: cx = 0, half = 1000, size = 500 puts x = -1000 at pixel 0 and x = 0 at pixel
        // 250. Y is flipped so larger Y is higher up.
        px = static_cast<int>((x - (cx - half)) / (2 * half) * size);
        py = static_cast<int>(((cy + half) - y) / (2 * half) * size);
        return px >= 0 && py >= 0 && px < size && py < size;
    };
    // Draws a filled disc, clipping each pixel to the image; a radius of 0 sets a single pixel.
    auto dot = [&](double x, double y, int rad, Rgba c) {
        int px, py;
        toPx(x, y, px, py);
        for (int j = -rad; j <= rad; ++j)
            for (int i = -rad; i <= rad; ++i)
                if (i * i + j * j <= rad * rad && px + i >= 0 && py + j >= 0 && px + i < size && py + j < size)
                    img.At(px + i, py + j) = c;
    };
    // Ground: the light maps of the terrain chunks.
    Loaded loaded;
    Load(scene, loaded, 256);
    for (const ScenePack::GeomObject& go : scene.geomobject()) {
        const std::string& name = go.object().name();
        // Only objects whose names start with Terrain and whose first mesh's material has a light
        // map paint the ground.
        if (name.rfind("Terrain", 0) != 0 || !go.meshframe_size())
            continue;
        auto mat = loaded.materials.find(go.meshframe(0).mesh(0).materialname());
        if (mat == loaded.materials.end() || !mat->second.light)
            continue;
        M4 w = FromMessage(go.object().matrixframe(0).matrix());
        // Each chunk is a 16000-unit square centred on its origin, with v running down from its
        // largest Y. Pixels outside every chunk stay grey, and a later chunk overwrites an earlier
        // one where they overlap.
        double ox = w.m[3][0], oy = w.m[3][1], chunk = 16000;
        for (int py = 0; py < size; ++py)
            for (int px = 0; px < size; ++px) {
                double x = cx - half + (px + 0.5) / size * 2 * half, y = cy + half - (py + 0.5) / size * 2 * half;
                double u = (x - (ox - chunk / 2)) / chunk, v = ((oy + chunk / 2) - y) / chunk;
                if (u >= 0 && u < 1 && v >= 0 && v < 1)
                    img.At(px, py) = mat->second.light->img.Sample(u, v, false);
            }
    }
    for (const ScenePack::GeomObject& go : scene.geomobject()) {
        const std::string& name = go.object().name();
        M4 w = FromMessage(go.object().matrixframe(0).matrix());
        // TreeLine objects are left out even though their names also start with Tree.
        if (name.rfind("Tree", 0) == 0 && name.rfind("TreeLine", 0) != 0)
            dot(w.m[3][0], w.m[3][1], 3, Rgba{0.1f, 0.35f, 0.05f, 1});
        else if (name.rfind("bb_Ray", 0) == 0)
            dot(w.m[3][0], w.m[3][1], 2, Rgba{1, 0.95f, 0.3f, 1});
        else if (name.rfind("Dummy_sound_woodpecker", 0) == 0)
            dot(w.m[3][0], w.m[3][1], 4, Rgba{0.9f, 0.1f, 0.1f, 1});
        else if (name.rfind("Dummy_sound_birds", 0) == 0)
            dot(w.m[3][0], w.m[3][1], 4, Rgba{0.2f, 0.4f, 1, 1});
        else if (name.rfind("Dummy_sound_crickets", 0) == 0)
            dot(w.m[3][0], w.m[3][1], 4, Rgba{1, 0.5f, 0, 1});
        else if (name.rfind("Dummy_meter", 0) == 0)
            dot(w.m[3][0], w.m[3][1], 3, Rgba{1, 1, 1, 1});
    }
    // Every key of every camera leaves a 1-pixel path dot, magenta for Camera01 names and cyan for
    // the rest. The first key also gets a white disc and 40 white pixels 30 units apart along the
    // look direction, projected onto the XY plane.
    for (const ScenePack::Camera& c : scene.camera()) {
        Rgba col = c.object().name().rfind("Camera01", 0) == 0 ? Rgba{1, 0.2f, 1, 1} : Rgba{0, 1, 1, 1};
        for (const ScenePack::MatrixFrame& f : c.object().matrixframe()) {
            M4 w = FromMessage(f.matrix());
            dot(w.m[3][0], w.m[3][1], 1, col);
        }
        M4 w0 = FromMessage(c.object().matrixframe(0).matrix());
        dot(w0.m[3][0], w0.m[3][1], 4, Rgba{1, 1, 1, 1});
        V3 look = -w0.Row(2);
        for (int k = 0; k < 40; ++k)
            dot(w0.m[3][0] + look.x * k * 30, w0.m[3][1] + look.y * k * 30, 0, Rgba{1, 1, 1, 1});
    }
    return img;
}

} // namespace Preview
