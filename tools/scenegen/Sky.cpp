/*
 * Paints one procedural sky as a function of view direction and bakes it into two scene packs.
 * Colour blends a horizon-to-zenith gradient with a glow around SunDirection, then clouds
 * projected onto a plane overhead; below the horizon it fades to a ground haze instead. Render
 * evaluates a texel-to-direction mapping over an image on up to eight threads. BuildDomePack
 * renders a zenith-to-horizon panorama and puts it on a latitude dome. BuildCubePack renders five
 * cube faces and puts each on its own grid. Both packs place their geometry at kRadius with inward
 * normals under one object, "Skybox01", call AddEnvironment, and can hand back a preview picture.
 */
#include "Sky.h"

#include "ImageFiles.h"
#include "Noise.h"
#include "PackBuilder.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

namespace Sky {
namespace {

const uint32_t kCloudSeed = 4242;
// Far enough that the camera's travel through the wood shifts it by little.
const double kRadius = 2.0e6;

// Unlike a plain lerp, t is clamped to 0..1 and the result's alpha is always 1.
Rgba Mix(const Rgba& a, const Rgba& b, double t)
{
    float f = static_cast<float>(Clamp01(t));
    return Rgba{a.r + (b.r - a.r) * f, a.g + (b.g - a.g) * f, a.b + (b.b - a.b) * f, 1.f};
}

// A coarse noise offsets the coordinates of the main noise, which makes the cloud shapes swirl. A
// slowly varying coverage term is added, and the sum is scaled by 2.4 and clamped. Negative sums
// become clear sky, and a sum of 0.2 gives a density of 0.48.
double CloudDensity(double x, double y)
{
    double warp = 0.35 * Noise::Fbm3(x * 0.5, y * 0.5, 1.7, 3, kCloudSeed + 1);
    double n = Noise::Fbm3(x + warp, y - warp, 0.3, 6, kCloudSeed, 0.52);
    double coverage = 0.08 + 0.1 * Noise::Gradient3(x * 0.15, y * 0.15, 5.1, kCloudSeed + 2);
    return Clamp01((n + coverage) * 2.4);
}

// Fills an image from a function of its texel centres (u, v) to directions.
template <class DirFn>
void Render(Image& img, DirFn dirOf)
{
    // hardware_concurrency may report 0, so the thread count is clamped to 1..8.
    unsigned n = std::max(1u, std::min(8u, std::thread::hardware_concurrency()));
    std::vector<std::thread> workers;
    for (unsigned t = 0; t < n; ++t) {
        workers.emplace_back([&, t] {
            // Rows are interleaved, so thread t paints rows t, t+n, t+2n and so on. No two threads
            // write the same texel, so no locking is needed, but dirOf must be callable from
            // several threads at once.
            for (int y = static_cast<int>(t); y < img.Height(); y += static_cast<int>(n))
                for (int x = 0; x < img.Width(); ++x)
                    img.At(x, y) = Colour(dirOf((x + 0.5) / img.Width(), (y + 0.5) / img.Height()));
        });
    }
    for (auto& w : workers)
        w.join();
}

// The sky material has a single diffuse map with clamp addressing.
void AddSkyMaterial(ScenePack::Scene& scene, const std::string& name, const std::string& texture, int w, int h)
{
    MapDesc diffuse{"Diffuse", texture, 0, kAddressClamp, w, h};
    AddMaterial(scene, name, true, 0, {diffuse});
}

} // namespace

V3 SunDirection()
{
    // The sun sits at 48° elevation and 212° azimuth, counted from +X toward +Y. The result is
    // already of unit length.
    const double elevation = 48.0 * kPi / 180.0, azimuth = 212.0 * kPi / 180.0;
    return V3(std::cos(elevation) * std::cos(azimuth), std::cos(elevation) * std::sin(azimuth), std::sin(elevation));
}

Rgba Colour(const V3& d0)
{
    // Callers may pass an unnormalised direction; the cube faces pass points on a cube.
    V3 d = Normalize(d0);
    V3 sun = SunDirection();
    const Rgba horizon{0.70f, 0.78f, 0.85f, 1.f}, zenith{0.22f, 0.43f, 0.78f, 1.f}, below{0.55f, 0.62f, 0.66f, 1.f};
    // Below the horizon, up is 0, so the gradient yields the horizon colour there.
    double up = std::max(0.0, d.z);
    Rgba c = Mix(horizon, zenith, std::pow(up, 0.55));
    double cosSun = Dot(d, sun);
    // The glow has two lobes: a broad halo with power 10 and a tight disc with power 300. Looking
    // straight at the sun gives 0.35 + 0.5 = 0.85.
    double glow = 0.35 * std::pow(std::max(0.0, cosSun), 10.0) + 0.5 * std::pow(std::max(0.0, cosSun), 300.0);
    c = Mix(c, Rgba{1.f, 0.95f, 0.82f, 1.f}, glow);
    if (d.z > 0.0) {
        // Dividing by the height projects the ray onto a horizontal cloud plane. The +0.06 keeps
        // this finite at the horizon: for d.z = 0, px is about 23·d.x instead of infinite.
        double h = d.z + 0.06;
        double px = d.x / h * 1.4, py = d.y / h * 1.4;
        double dens = CloudDensity(px, py);
        // Light from the sun's side: thinner toward the sun means lit.
        double toward = CloudDensity(px + sun.x * 0.12, py + sun.y * 0.12);
        double lit = Clamp01(0.65 + (dens - toward) * 1.8);
        Rgba cloud = Mix(Rgba{0.58f, 0.62f, 0.70f, 1.f}, Rgba{1.f, 0.98f, 0.94f, 1.f}, lit);
        cloud = Mix(cloud, Rgba{1.f, 0.97f, 0.9f, 1.f}, glow * 0.8);
        // Clouds fade out as d.z drops from 0.18 to 0, which leaves the plain gradient along the
        // horizon.
        double fade = SmoothStep(0.0, 0.18, d.z);
        c = Mix(c, cloud, dens * fade * 0.95);
    } else {
        // Under the horizon both the gradient and the sun glow computed above are discarded.
        c = Mix(horizon, below, SmoothStep(0.0, 0.25, -d.z));
    }
    return c;
}

void BuildDomePack(ScenePack::Scene& scene, Image* previewOut)
{
    const int W = 3000, H = 750;
    // Columns go once around from +X toward +Y; rows from the zenith (top)
    // down to the horizon (bottom).
    auto dirOf = [](double u, double v) {
        // u sweeps the full circle of azimuth, while v covers only 90° of elevation. The panorama
        // therefore holds just the upper hemisphere.
        double az = u * 2 * kPi, el = (1.0 - v) * kPi / 2;
        return V3(std::cos(el) * std::cos(az), std::cos(el) * std::sin(az), std::sin(el));
    };
    Image img(W, H);
    Render(img, dirOf);
    const std::string tex = "Skybox2048.tga";
    ScenePack::TextureImage* ti = scene.add_textureimage();
    ti->set_name(tex);
    std::vector<uint8_t> tga = EncodeTga24(img);
    ti->set_data(tga.data(), tga.size());
    AddSkyMaterial(scene, "Skybox2048", tex, W, H);

    // The dome, with a skirt below the horizon that keeps the horizon row.
    MeshData mesh;
    // There are 18 rings from the zenith down to -25°, each about 6.39° apart, which is 115° / 18.
    const int seg = 64, rings = 18;
    const double lowest = -25.0 * kPi / 180.0;
    for (int r = 0; r <= rings; ++r) {
        double el = kPi / 2 - (kPi / 2 - lowest) * r / rings;
        // Skirt rings fall below the horizon and clamp to v = 1. For example, -25° gives 1 + 25/90
        // = 1.28, which is clamped to 1.
        double v = std::min(1.0, 1.0 - el / (kPi / 2));
        // Each ring has seg + 1 vertices. The seam column exists twice, once with u = 0 and once
        // with u = 1, so the texture does not wrap backwards across it.
        for (int s = 0; s <= seg; ++s) {
            double u = double(s) / seg, az = u * 2 * kPi;
            V3 dir(std::cos(el) * std::cos(az), std::cos(el) * std::sin(az), std::sin(el));
            Vertex vx;
            vx.pos = dir * kRadius;
            vx.normal = -dir;
            vx.u0 = u;
            vx.v0 = v;
            mesh.Add(vx);
        }
    }
    for (int r = 0; r < rings; ++r)
        for (int s = 0; s < seg; ++s) {
            // Within each quad, a and b lie on ring r, and c and d are the matching vertices on
            // the ring below.
            uint32_t a = r * (seg + 1) + s, b = a + 1, c = a + seg + 1, d = c + 1;
            V3 inward = -(mesh.vertices[a].pos + mesh.vertices[d].pos);
            // On ring 0 every vertex lies at the zenith, because cos(90°) is 0. Triangle a, b, c
            // would therefore be degenerate and is skipped.
            if (r > 0)
                mesh.TriFacing(a, b, c, inward);
            mesh.TriFacing(b, d, c, inward);
        }
    ScenePack::GeomObject* g = AddGeomObject(scene, "Skybox01", M4::Identity());
    ScenePack::MeshFrame* f = g->add_meshframe();
    f->set_time(0);
    FillMesh(f->add_mesh(), mesh, kFvfPosNormalTex1, "Skybox2048");
    AddEnvironment(scene);
    if (previewOut)
        *previewOut = img;
}

void BuildCubePack(ScenePack::Scene& scene, Image* previewOut)
{
    const int S = 1024;
    struct Face {
        const char* name;
        V3 centre, right, up;
    };
    // The cube has five faces and no -Z floor. right and up give each face's image axes; the top
    // face's up is -X.
    const Face faces[5] = {
        {"Skybox1024_east", V3(1, 0, 0), V3(0, -1, 0), V3(0, 0, 1)},
        {"Skybox1024_north", V3(0, 1, 0), V3(1, 0, 0), V3(0, 0, 1)},
        {"Skybox1024_west", V3(-1, 0, 0), V3(0, 1, 0), V3(0, 0, 1)},
        {"Skybox1024_south", V3(0, -1, 0), V3(-1, 0, 0), V3(0, 0, 1)},
        {"Skybox1024_top", V3(0, 0, 1), V3(0, -1, 0), V3(-1, 0, 0)},
    };
    ScenePack::GeomObject* g = AddGeomObject(scene, "Skybox01", M4::Identity());
    ScenePack::MeshFrame* frame = g->add_meshframe();
    frame->set_time(0);
    // The preview strip sets the five faces side by side at a quarter of their size, 1280 × 256.
    Image strip(S / 4 * 5, S / 4);
    for (int fi = 0; fi < 5; ++fi) {
        const Face& face = faces[fi];
        // This maps u, v in 0..1 onto the unit cube face. v = 0 is the +up edge (the image top)
        // and u = 0 is the -right edge; the point is not normalised.
        auto at = [&](double u, double v) { return face.centre + face.right * (2 * u - 1) + face.up * (1 - 2 * v); };
        Image img(S, S);
        Render(img, [&](double u, double v) { return at(u, v); });
        std::string tex = std::string(face.name) + ".jpg";
        ScenePack::TextureImage* ti = scene.add_textureimage();
        ti->set_name(tex);
        std::vector<uint8_t> jpg = EncodeJpeg(img, 88);
        ti->set_data(jpg.data(), jpg.size());
        AddSkyMaterial(scene, face.name, tex, S, S);
        // Each face a grid, so that the far corners are not one huge triangle.
        MeshData mesh;
        const int n = 8;
        for (int j = 0; j <= n; ++j)
            for (int i = 0; i <= n; ++i) {
                Vertex vx;
                double u = double(i) / n, v = double(j) / n;
                // Positions are cube points scaled by kRadius. The corners therefore lie
                // √3·kRadius away, farther than the face centres.
                vx.pos = at(u, v) * kRadius;
                // Each face has one flat normal pointing inward toward the viewer.
                vx.normal = -face.centre;
                vx.u0 = u;
                vx.v0 = v;
                mesh.Add(vx);
            }
        for (int j = 0; j < n; ++j)
            for (int i = 0; i < n; ++i) {
                uint32_t a = j * (n + 1) + i, b = a + 1, c = a + n + 1, d = c + 1;
                mesh.TriFacing(a, b, c, -face.centre);
                mesh.TriFacing(b, d, c, -face.centre);
            }
        FillMesh(frame->add_mesh(), mesh, kFvfPosNormalTex1, face.name);
        // The strip point-samples every fourth texel with no filtering.
        for (int y = 0; y < S / 4; ++y)
            for (int x = 0; x < S / 4; ++x)
                strip.At(fi * S / 4 + x, y) = img.At(x * 4, y * 4);
    }
    AddEnvironment(scene);
    if (previewOut)
        *previewOut = strip;
}

} // namespace Sky
