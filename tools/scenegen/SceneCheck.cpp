// scenegen_check DIR: checks what scenegen wrote into DIR against what the
// program's readers rely on, and the block encoder against its decoder.
// Prints one line per fault and exits with 1 when there is any.
#include "Dxt.h"
#include "ImageFiles.h"
#include "Rng.h"
#include "Scene.pb.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_JPEG
#define STBI_ONLY_TGA
#include <stb/stb_image.h>

namespace {

// Counted by Fault. main's exit code and its success line depend only on this total.
int g_Faults = 0;

void Fault(const std::string& what)
{
    std::printf("FAULT: %s\n", what.c_str());
    ++g_Faults;
}

// Both read and parse failures are recorded as faults. size is set only once the read succeeds, so
// it stays as the caller initialised it when the file is missing.
bool Load(const std::string& path, ScenePack::Scene& scene, size_t& size)
{
    std::vector<uint8_t> bytes;
    if (!ReadFileBytes(path, bytes)) {
        Fault("cannot read " + path);
        return false;
    }
    size = bytes.size();
    if (!scene.ParseFromArray(bytes.data(), static_cast<int>(bytes.size()))) {
        Fault("cannot parse " + path);
        return false;
    }
    return true;
}

// Copies four bytes at offset at into a float, in host byte order. The caller keeps at + 4 within
// s.
float F(const std::string& s, size_t at)
{
    float f;
    std::memcpy(&f, s.data() + at, 4);
    return f;
}

// The encoder against its own decoder: flat blocks come back exactly, and
// smooth gradients within the precision of the 5:6:5 end points.
void CheckBlockCodec()
{
    // The fixed seed makes every run test the same 600 blocks: 200 per format.
    Rng rng(7);
    const DxtFormat formats[3] = {DxtFormat::Dxt1, DxtFormat::Dxt3, DxtFormat::Dxt5};
    for (DxtFormat f : formats) {
        for (int trial = 0; trial < 200; ++trial) {
            uint8_t in[64], out[64], block[16];
            // Even trials are flat blocks; odd trials are diagonal gradients.
            bool flat = trial % 2 == 0;
            uint8_t base[4] = {uint8_t(rng.Int(0, 255)), uint8_t(rng.Int(0, 255)), uint8_t(rng.Int(0, 255)),
                               uint8_t(rng.Int(0, 255))};
            for (int i = 0; i < 16; ++i)
                for (int c = 0; c < 4; ++c) {
                    // A gradient rises by 5 per step in colour and 9 in alpha along (i % 4) + (i /
                    // 4), from 0 to 6, offset by -30 and clamped to a byte. With base 100, pixel 0
                    // gets 70 and pixel 15 gets 100 in colour, 124 in alpha.
                    int v = flat ? base[c] : base[c] + ((i % 4) + (i / 4)) * (c == 3 ? 9 : 5) - 30;
                    in[i * 4 + c] = static_cast<uint8_t>(std::min(255, std::max(0, v)));
                }
            EncodeBlock(f, in, block);
            DecodeBlock(f, block, out);
            int worstColour = 0, worstAlpha = 0;
            bool transparent = false;
            for (int i = 0; i < 16; ++i) {
                // Records whether any decoded alpha is below 255.
                transparent |= out[i * 4 + 3] != 255;
                for (int c = 0; c < 3; ++c)
                    worstColour = std::max(worstColour, std::abs(in[i * 4 + c] - out[i * 4 + c]));
                worstAlpha = std::max(worstAlpha, std::abs(in[i * 4 + 3] - out[i * 4 + 3]));
            }
            // 5-bit channels round to within 4 (+1 for the blend), gradients
            // add the palette spacing.
            int colourLimit = flat ? 5 : 14;
            int alphaLimit = f == DxtFormat::Dxt1 ? 255 : (f == DxtFormat::Dxt3 ? 8 : (flat ? 0 : 10));
            // The check holds for every input, including inputs whose alpha is below 255.
            if (f == DxtFormat::Dxt1 && transparent)
                Fault("DXT1 block decoded with transparency");
            if (worstColour > colourLimit || (f != DxtFormat::Dxt1 && worstAlpha > alphaLimit)) {
                char buf[128];
                std::snprintf(buf, sizeof buf, "block codec format %d %s: colour error %d, alpha error %d",
                              static_cast<int>(f), flat ? "flat" : "gradient", worstColour, worstAlpha);
                Fault(buf);
                // The first block over its limits ends the whole check, so formats after it are
                // not tested on that run.
                return;
            }
        }
    }
}

// Every level of a DDS image is there, and each level looks like the one
// above it made smaller.
void CheckDds(const std::string& name, const std::string& data)
{
    std::vector<uint8_t> bytes(data.begin(), data.end());
    DdsInfo info;
    if (!ReadDdsInfo(bytes, info)) {
        Fault(name + ": not a complete DXT-compressed DDS image");
        return;
    }
    // Counts levels by halving both sides down to 1 x 1. A 256 x 64 image expects 9: 256x64,
    // 128x32, 64x16, 32x8, 16x4, 8x2, 4x1, 2x1, 1x1.
    int expected = 1;
    for (int w = info.width, h = info.height; w > 1 || h > 1; w = std::max(1, w / 2), h = std::max(1, h / 2))
        ++expected;
    if (info.mipCount != expected)
        Fault(name + ": mip chain incomplete");
    // Levels are compared while they are at least 4 pixels wide. Each is checked against the level
    // above shrunk by Downsample, using the mean absolute RGB difference per pixel, with 0.06 as
    // the limit.
    for (int l = 1; l < info.mipCount && (info.width >> l) >= 4; ++l) {
        Image upper = DecodeDdsLevel(bytes, info, l - 1).Downsample(), lower = DecodeDdsLevel(bytes, info, l);
        double diff = 0;
        for (int y = 0; y < lower.Height(); ++y)
            for (int x = 0; x < lower.Width(); ++x) {
                const Rgba &a = upper.At(x, y), &b = lower.At(x, y);
                diff += (std::fabs(a.r - b.r) + std::fabs(a.g - b.g) + std::fabs(a.b - b.b)) / 3;
            }
        diff /= lower.Width() * lower.Height();
        if (diff > 0.06) {
            char buf[160];
            std::snprintf(buf, sizeof buf, "%s: level %d differs from level %d by %.3f on average", name.c_str(), l,
                          l - 1, diff);
            Fault(buf);
        }
    }
}

// Chooses the check by the last four characters of the name. DDS images go to CheckDds and are not
// compared with the map's width and height; every other image is decoded with stb and compared.
void CheckImage(const std::string& name, const std::string& data, int width, int height)
{
    std::string ext = name.size() > 4 ? name.substr(name.size() - 4) : "";
    if (ext == ".dds") {
        CheckDds(name, data);
        return;
    }
    int w = 0, h = 0, n = 0;
    unsigned char* px = stbi_load_from_memory(reinterpret_cast<const unsigned char*>(data.data()),
                                              static_cast<int>(data.size()), &w, &h, &n, 0);
    if (!px)
        Fault(name + ": does not decode");
    else if (w != width || h != height)
        Fault(name + ": size differs from its maps' width and height");
    // n stays 0 when decoding failed, so an undecodable TGA also gets this fault.
    if (ext == ".tga" && n != 3)
        Fault(name + ": not a 24-bit TGA");
    stbi_image_free(px);
}

// What every pack shares: names resolve, sizes agree with counts, maps use
// the kinds and address modes the materials accept.
void CheckStructure(const std::string& pack, const ScenePack::Scene& s)
{
    // If two images share a name, the later one is the one looked up.
    std::map<std::string, const ScenePack::TextureImage*> images;
    for (const auto& ti : s.textureimage())
        images[ti.name()] = &ti;
    std::set<std::string> materials;
    const std::set<std::string> kinds = {"Diffuse", "DiffuseAlpha", "Light", "Alpha"};
    const std::set<int> modes = {0, 40, 42};
    for (const auto& m : s.material()) {
        if (!materials.insert(m.name()).second)
            Fault(pack + ": material " + m.name() + " twice");
        for (const auto& tm : m.texturemap()) {
            // A map must have an accepted kind and address mode and exactly one texture; only then
            // is its image looked up and checked. An image named by several maps is checked once
            // per map.
            if (!kinds.count(tm.typename_()) || !modes.count(tm.addressmodes()) || tm.texture_size() != 1)
                Fault(pack + ": material " + m.name() + " has a map the materials do not accept");
            else if (!images.count(tm.texture(0)))
                Fault(pack + ": material " + m.name() + " names a missing image " + tm.texture(0));
            else
                CheckImage(tm.texture(0), images[tm.texture(0)]->data(), tm.width(), tm.height());
        }
    }
    std::set<std::string> names;
    // Geometry objects and cameras share one name set, so a camera may not reuse a geometry
    // object's name. Key times must rise strictly, and because last starts at -1 the first key may
    // be 0.
    auto checkObject = [&](const ScenePack::ObjectProperties& o) {
        if (!names.insert(o.name()).second)
            Fault(pack + ": object " + o.name() + " twice");
        if (o.matrixframe_size() < 1)
            Fault(pack + ": object " + o.name() + " has no matrix frame");
        int last = -1;
        for (const auto& f : o.matrixframe()) {
            if (f.matrix().values_size() != 16)
                Fault(pack + ": object " + o.name() + " has a matrix without 16 values");
            if (f.time() <= last)
                Fault(pack + ": object " + o.name() + " has keys out of order");
            last = f.time();
        }
    };
    for (const auto& g : s.geomobject()) {
        checkObject(g.object());
        for (const auto& mf : g.meshframe())
            for (const auto& mesh : mf.mesh()) {
                // Only the formats 0x112 and 0x212 are accepted, with 32- and 40-byte vertices;
                // any other format gets stride 0 and fails below.
                int stride = mesh.vertexformat() == 0x112 ? 32 : (mesh.vertexformat() == 0x212 ? 40 : 0);
                // The vertex cap keeps every vertex addressable by a 16-bit index. A mesh that
                // fails these size checks skips the checks after it.
                if (!stride || mesh.numvertices() > 65535 ||
                    mesh.vertices().size() != static_cast<size_t>(mesh.numvertices()) * stride ||
                    mesh.numindices() % 3 != 0 || mesh.indices().size() != 2u * mesh.numindices()) {
                    Fault(pack + ": mesh of " + g.object().name() + " disagrees with its counts");
                    continue;
                }
                if (!materials.count(mesh.materialname()))
                    Fault(pack + ": mesh of " + g.object().name() + " names a missing material");
                for (int i = 0; i < mesh.numindices(); ++i) {
                    int idx = static_cast<uint8_t>(mesh.indices()[2 * i]) | (static_cast<uint8_t>(mesh.indices()[2 * i + 1]) << 8);
                    if (idx >= mesh.numvertices()) {
                        Fault(pack + ": mesh of " + g.object().name() + " indexes past its vertices");
                        break;
                    }
                }
                // Every 4-byte value in the vertex buffer is read as a float, UVs included, and
                // the first value that is not finite ends the scan.
                for (size_t at = 0; at < mesh.vertices().size(); at += 4)
                    if (!std::isfinite(F(mesh.vertices(), at))) {
                        Fault(pack + ": mesh of " + g.object().name() + " has a vertex value that is not finite");
                        break;
                    }
            }
    }
    for (const auto& c : s.camera())
        checkObject(c.object());
    if (!s.has_environment() || !s.environment().has_ambient())
        Fault(pack + ": no environment ambient");
}

const ScenePack::GeomObject* Find(const ScenePack::Scene& s, const std::string& name)
{
    for (const auto& g : s.geomobject())
        if (g.object().name() == name)
            return &g;
    return nullptr;
}

const ScenePack::Material* FindMaterial(const ScenePack::Scene& s, const std::string& name)
{
    for (const auto& m : s.material())
        if (m.name() == name)
            return &m;
    return nullptr;
}

bool HasMap(const ScenePack::Material* m, const std::string& type)
{
    if (m)
        for (const auto& tm : m->texturemap())
            if (tm.typename_() == type)
                return true;
    return false;
}

// regex_match must match the whole name, not just a part of it.
int CountMatching(const ScenePack::Scene& s, const std::string& pattern)
{
    std::regex re(pattern);
    int n = 0;
    for (const auto& g : s.geomobject())
        n += std::regex_match(g.object().name(), re) ? 1 : 0;
    return n;
}

// The program draws blended parts (materials with a diffuse-alpha or alpha
// map) far to near, sorted by the distance of their object's origin from the
// eye and then by their mesh index; its sort is not stable, so two parts that
// tie on both would swap places from frame to frame. Hung under the scene
// root, an object's first matrix holds its origin.
void CheckBlendedPartsNeverTie(const std::string& pack, const ScenePack::Scene& s)
{
    // The key is the origin's exact float X, Y and Z plus the mesh index. Two parts tie only if
    // both are identical. Example: two objects at the same origin, each with a blended mesh 0, are
    // reported.
    std::set<std::string> blended;
    for (const auto& m : s.material())
        if (HasMap(&m, "DiffuseAlpha") || HasMap(&m, "Alpha"))
            blended.insert(m.name());
    std::map<std::vector<float>, std::string> taken;
    for (const auto& g : s.geomobject()) {
        const auto& o = g.object();
        if (g.meshframe_size() == 0 || o.matrixframe_size() == 0 || o.matrixframe(0).matrix().values_size() != 16)
            continue;
        const auto& m = o.matrixframe(0).matrix();
        for (int i = 0; i < g.meshframe(0).mesh_size(); ++i) {
            if (!blended.count(g.meshframe(0).mesh(i).materialname()))
                continue;
            // The parent is checked only for objects that carry a blended mesh, and the first such
            // fault stops the check of that object's meshes.
            if (o.parentname() != "Scene Root") {
                Fault(pack + ": blended object " + o.name() + " must hang under the scene root");
                break;
            }
            const std::vector<float> key = {m.values(12), m.values(13), m.values(14), static_cast<float>(i)};
            const std::string part = o.name() + " mesh " + std::to_string(i);
            const auto found = taken.emplace(key, part);
            if (!found.second)
                Fault(pack + ": blended parts " + found.first->second + " and " + part + " tie in the drawing order");
        }
    }
}

// The names and data that the woodland's parts look up.
void CheckWoodland(const ScenePack::Scene& s)
{
    // The tour: twelve cameras, 201 keys from 0 to 33300 ms.
    std::regex camName("Camera(\\d+)_(\\d+)(c(\\d+))?.*");
    std::map<int, int> groups;
    for (const auto& c : s.camera()) {
        const auto& o = c.object();
        std::smatch m;
        if (!std::regex_match(o.name(), m, camName))
            Fault("camera " + o.name() + " does not follow the tour's naming");
        else
            ++groups[std::stoi(m[1])];
        // Short-circuiting means matrixframe(200) is read only once the count is known to be 201.
        if (o.animtimestart() != 0 || o.animtimeend() != 33300 || o.matrixframe_size() != 201 ||
            o.matrixframe(0).time() != 0 || o.matrixframe(200).time() != 33300)
            Fault("camera " + o.name() + " has not 201 keys from 0 to 33300 ms");
        const auto& p = c.projectionmatrix();
        // Indexing into the matrix happens only after its size is confirmed to be 16.
        if (p.values_size() != 16 || std::fabs(p.values(0) - 1.655285f) > 1e-5f || std::fabs(p.values(5) - 2.2070467f) > 1e-5f ||
            p.values(15) != 0.f)
            Fault("camera " + o.name() + " has not the tour's perspective");
        else {
            // The camera derives its planes from the matrix: they must be finite and ordered.
            float far = p.values(14) / (1 - p.values(10)), near = (1 - 1 / p.values(10)) * far;
            if (!(near > 0 && far > near && std::isfinite(far)))
                Fault("camera " + o.name() + " projection gives no usable near and far planes");
        }
    }
    if (s.camera_size() != 12 || groups[1] != 2 || groups[2] != 10)
        Fault("the tour needs two cameras in group 1 and ten in group 2");

    // Requiring both counts to be 93 also rejects any name that starts with bb_Ray and has
    // anything other than digits after it.
    if (CountMatching(s, "bb_Ray\\d+") != 93 || CountMatching(s, "bb_Ray.*") != 93)
        Fault("there must be 93 sun rays bb_Ray...");
    for (const char* group : {"Dummy_sound_woodpecker[0-9]{2}", "Dummy_sound_birds[0-9]{2}", "Dummy_sound_crickets[0-9]{2}"})
        if (CountMatching(s, group) < 1)
            Fault(std::string("no sound dummy matches ") + group);
    const auto *m1 = Find(s, "Dummy_meter01"), *m2 = Find(s, "Dummy_meter02");
    if (!m1 || !m2)
        Fault("Dummy_meter01 and Dummy_meter02 missing");
    else {
        // Measures the distance between the translations in the two dummies' first matrices; it
        // must be 100 within 0.001.
        const auto &a = m1->object().matrixframe(0).matrix(), &b = m2->object().matrixframe(0).matrix();
        double d = std::sqrt(std::pow(a.values(12) - b.values(12), 2) + std::pow(a.values(13) - b.values(13), 2) +
                             std::pow(a.values(14) - b.values(14), 2));
        if (std::fabs(d - 100.0) > 1e-3)
            Fault("the meter dummies are not one metre (100 units) apart");
    }

    const auto* ground = Find(s, "Grass_Surface01");
    // Short-circuiting keeps every index read behind the size checks to its left.
    if (!ground || ground->meshframe_size() != 1 || ground->meshframe(0).mesh_size() != 1 ||
        !HasMap(FindMaterial(s, ground->meshframe(0).mesh(0).materialname()), "Light"))
        Fault("Grass_Surface01 must be one mesh with a light map");
    if (Find(s, "Grass_Surface02"))
        Fault("only one grass ground is tuned");
    for (int i = 1; i <= 4; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "Grass_Sample%02d", i);
        const auto* g = Find(s, name);
        const ScenePack::Material* m =
            g && g->meshframe_size() == 1 && g->meshframe(0).mesh_size() == 1 ? FindMaterial(s, g->meshframe(0).mesh(0).materialname()) : nullptr;
        // The material must be two-sided with an alpha reference above 0 and exactly one map,
        // which must be DiffuseAlpha.
        if (!m || !m->twosided() || m->alpharef() <= 0 || !HasMap(m, "DiffuseAlpha") || m->texturemap_size() != 1)
            Fault(std::string(name) + " must be one two-sided, alpha-tested mesh with one diffuse-alpha map");
    }
    int leaves = 0;
    std::regex leavesRe("Leaves.*");
    for (const auto& g : s.geomobject()) {
        if (!std::regex_match(g.object().name(), leavesRe))
            continue;
        ++leaves;
        bool ok = g.meshframe_size() == 1;
        // ok guards the loop, so meshframe(0) is read only when there is exactly one mesh frame. A
        // Leaves object with no meshes passes.
        for (int i = 0; ok && i < g.meshframe(0).mesh_size(); ++i) {
            const auto& mesh = g.meshframe(0).mesh(i);
            const ScenePack::Material* m = FindMaterial(s, mesh.materialname());
            ok = mesh.vertexformat() == 0x212 && m && m->alpharef() > 0 && HasMap(m, "DiffuseAlpha");
        }
        if (!ok)
            Fault(g.object().name() + " must carry 40-byte vertices and an alpha-tested leaf texture");
    }
    if (leaves == 0)
        Fault("no Leaves objects");
}

// The grass height map: a power-of-two square over the grass ground, bright
// (100/255 and above, where the thick grass grows) in the clearing, dim
// (10/255 and above, where only the sparse kinds grow) elsewhere, and black
// at every trunk that stands on the ground.
void CheckHeightMap(const ScenePack::Scene& s, const std::vector<uint8_t>& jpg)
{
    int w = 0, h = 0, n = 0;
    // Decoded to one grey channel, so levels holds one byte per pixel.
    unsigned char* pixels = stbi_load_from_memory(jpg.data(), static_cast<int>(jpg.size()), &w, &h, &n, 1);
    if (!pixels) {
        Fault("Grass_Surface01_01.jpg does not decode");
        return;
    }
    std::vector<uint8_t> levels(pixels, pixels + static_cast<size_t>(w) * h);
    stbi_image_free(pixels);
    if (w != h || w < 2 || (w & (w - 1)) != 0)
        Fault("Grass_Surface01_01.jpg must be a power-of-two square");
    size_t bright = 0, dim = 0;
    for (uint8_t level : levels) {
        bright += level >= 100 ? 1 : 0;
        dim += level >= 10 && level < 100 ? 1 : 0;
    }
    // At least a fifth of the pixels must be bright and a tenth dim. On a 256 x 256 map that means
    // 13108 bright and 6554 dim pixels.
    if (bright * 5 < levels.size() || dim * 10 < levels.size())
        Fault("Grass_Surface01_01.jpg needs bright zones (>= 100) on a fifth and dim ones (10 to 99) on a tenth");

    // The ground's extent in the world: its mesh's box moved by its matrix.
    const auto* g = Find(s, "Grass_Surface01");
    if (!g || g->meshframe_size() != 1 || g->meshframe(0).mesh_size() != 1 || g->object().matrixframe_size() < 1)
        return;
    const auto& mesh = g->meshframe(0).mesh(0);
    const auto& m = g->object().matrixframe(0).matrix();
    float minX = 1e30f, minY = 1e30f, maxX = -1e30f, maxY = -1e30f;
    // The stride is taken from the buffer size over the vertex count, and the first two floats of
    // each vertex are read as X and Y. Only the translation values 12 and 13 are applied, not any
    // rotation or scale.
    const size_t stride = mesh.numvertices() > 0 ? mesh.vertices().size() / mesh.numvertices() : 0;
    for (int v = 0; stride >= 12 && v < mesh.numvertices(); ++v) {
        float p[2];
        std::memcpy(p, mesh.vertices().data() + v * stride, sizeof p);
        minX = std::min(minX, p[0] + m.values(12));
        maxX = std::max(maxX, p[0] + m.values(12));
        minY = std::min(minY, p[1] + m.values(13));
        maxY = std::max(maxY, p[1] + m.values(13));
    }
    std::regex treeRe("Tree\\d+");
    int trunks = 0, lit = 0;
    for (const auto& t : s.geomobject()) {
        if (!std::regex_match(t.object().name(), treeRe) || t.object().matrixframe_size() < 1)
            continue;
        const auto& tm = t.object().matrixframe(0).matrix();
        const double x = tm.values(12), y = tm.values(13);
        // Only trees strictly inside the ground's box are counted.
        if (x <= minX || x >= maxX || y <= minY || y >= maxY)
            continue;
        // Rows run from the largest Y down, as the grass samples them.
        const int i = static_cast<int>((x - minX) / (maxX - minX) * w), j = static_cast<int>((maxY - y) / (maxY - minY) * h);
        ++trunks;
        // std::min keeps the index inside the map.
        lit += levels[static_cast<size_t>(std::min(j, h - 1)) * w + std::min(i, w - 1)] >= 10 ? 1 : 0;
    }
    // A ground with no trunk standing on it is also reported.
    if (trunks == 0 || lit > 0)
        Fault("Grass_Surface01_01.jpg must be black (below 10) at the trunks on the grass ground (" +
              std::to_string(lit) + " of " + std::to_string(trunks) + " are not)");
}

} // namespace

// The settings program's preview: a baseline JPEG (SOF0, no progressive
// frame) of 152 x 112 in colour, at most 20 KB, showing a varied picture.
void CheckSettingsPreview(const std::string& path)
{
    std::vector<uint8_t> jpg;
    // Besides the size limit, a JPEG must begin with the start-of-image bytes FF D8.
    if (!ReadFileBytes(path, jpg) || jpg.size() < 4 || jpg[0] != 0xFF || jpg[1] != 0xD8) {
        Fault("SettingsPreview.jpg missing or not a JPEG");
        return;
    }
    if (jpg.size() > 20 * 1024)
        Fault("SettingsPreview.jpg is larger than 20 KB");
    bool baseline = false, progressive = false;
    // Walks the marker segments. Each segment's 2-byte big-endian length counts itself, so FF C0
    // 00 11 puts the next marker 2 + 17 bytes on. A byte that is not FF is stepped over one at a
    // time. The walk stops at start of scan or end of image.
    for (size_t i = 2; i + 3 < jpg.size();) {
        if (jpg[i] != 0xFF) {
            ++i;
            continue;
        }
        const uint8_t marker = jpg[i + 1];
        if (marker == 0xC0)
            baseline = true;
        if (marker == 0xC2)
            progressive = true;
        if (marker == 0xDA || marker == 0xD9)
            break;
        i += 2 + ((jpg[i + 2] << 8) | jpg[i + 3]);
    }
    if (!baseline || progressive)
        Fault("SettingsPreview.jpg must be a baseline JPEG (SOF0)");
    int w = 0, h = 0, n = 0;
    // Requests three components; n still reports the file's own count.
    unsigned char* pixels = stbi_load_from_memory(jpg.data(), static_cast<int>(jpg.size()), &w, &h, &n, 3);
    if (!pixels) {
        Fault("SettingsPreview.jpg does not decode");
        return;
    }
    if (w != 152 || h != 112 || n != 3)
        Fault("SettingsPreview.jpg must be 152 x 112 with three components");
    double sum = 0, sumSq = 0;
    const int count = w * h * 3;
    for (int i = 0; i < count; ++i) {
        sum += pixels[i];
        sumSq += double(pixels[i]) * pixels[i];
    }
    stbi_image_free(pixels);
    const double mean = sum / count;
    // Variance across all channel values must reach 200, a standard deviation of about 14.
    if (sumSq / count - mean * mean < 200.0)
        Fault("SettingsPreview.jpg is too plain to show the woodland");
}

// Exits with 2 without a directory, otherwise 0 with no faults and 1 with any. A pack that fails
// to load skips its own checks, while the files after it are still checked.
int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: scenegen_check DIR\n");
        return 2;
    }
    std::string dir = argv[1];
    CheckBlockCodec();
    ScenePack::Scene wood, dome, cube;
    size_t woodSize = 0, domeSize = 0, cubeSize = 0;
    if (Load(dir + "/tarnholm.SSS", wood, woodSize)) {
        CheckStructure("tarnholm.SSS", wood);
        CheckBlendedPartsNeverTie("tarnholm.SSS", wood);
        CheckWoodland(wood);
        if (woodSize >= 40u * 1000 * 1000)
            Fault("tarnholm.SSS is 40 MB or more");
        std::vector<uint8_t> jpg;
        if (ReadFileBytes(dir + "/Grass_Surface01_01.jpg", jpg))
            CheckHeightMap(wood, jpg);
    }
    if (Load(dir + "/Skybox2048.sss", dome, domeSize)) {
        CheckStructure("Skybox2048.sss", dome);
        const auto* g = Find(dome, "Skybox01");
        // The name test accepts .tga anywhere in the image's name.
        if (dome.textureimage_size() != 1 || dome.material_size() != 1 || !g || g->meshframe(0).mesh_size() != 1 ||
            dome.textureimage(0).name().rfind(".tga") == std::string::npos)
            Fault("Skybox2048.sss must hold one TGA, one material and Skybox01 with one mesh");
    }
    if (Load(dir + "/Skybox1024.sss", cube, cubeSize)) {
        CheckStructure("Skybox1024.sss", cube);
        const auto* g = Find(cube, "Skybox01");
        if (cube.textureimage_size() != 5 || cube.material_size() != 5 || !g || g->meshframe(0).mesh_size() != 5)
            Fault("Skybox1024.sss must hold five JPEGs, five materials and Skybox01 with five meshes");
    }
    std::vector<uint8_t> jpg, leaves;
    int w = 0, h = 0, n = 0;
    // The height map is read again here so that a missing or undecodable file is reported even
    // when tarnholm.SSS did not load.
    if (!ReadFileBytes(dir + "/Grass_Surface01_01.jpg", jpg) ||
        !stbi_info_from_memory(jpg.data(), static_cast<int>(jpg.size()), &w, &h, &n))
        Fault("Grass_Surface01_01.jpg missing or not a JPEG");
    CheckSettingsPreview(dir + "/SettingsPreview.jpg");
    // [Tree] must be at the very start of the file.
    if (!ReadFileBytes(dir + "/Leaves.txt", leaves) || std::string(leaves.begin(), leaves.end()).find("[Tree]") != 0)
        Fault("Leaves.txt must open the section [Tree]");
    // The sizes of packs that failed to read stay 0, but this line is printed only when no fault
    // was found.
    if (g_Faults == 0)
        std::printf("scenegen_check: tarnholm.SSS %zu bytes, Skybox2048.sss %zu bytes, Skybox1024.sss %zu bytes: all checks passed\n",
                    woodSize, domeSize, cubeSize);
    return g_Faults == 0 ? 0 : 1;
}
