// scenegen OUTDIR [--previews DIR]
// Writes the woodland pack "tarnholm.SSS", the sky-box packs "Skybox2048.sss"
// and "Skybox1024.sss", the grass height map "Grass_Surface01_01.jpg" and
// "Leaves.txt" into OUTDIR. With --previews it also writes PNG pictures of every texture, a map
// of the scene and views through the cameras for people to look at.
#include "ImageFiles.h"
#include "Preview.h"
#include "Sky.h"
#include "Woodland.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>

namespace {

// Sets size to the serialized length before writing, so it holds the byte count even if the write
// fails. If serialization fails, it returns false and leaves size unchanged.
bool WritePack(const std::string& path, const ScenePack::Scene& scene, size_t& size)
{
    std::string bytes;
    if (!scene.SerializeToString(&bytes))
        return false;
    size = bytes.size();
    return WriteFileBytes(path, std::vector<uint8_t>(bytes.begin(), bytes.end()));
}

bool WriteText(const std::string& path, const std::string& text)
{
    // Writes the characters as raw bytes with no terminator.
    return WriteFileBytes(path, std::vector<uint8_t>(text.begin(), text.end()));
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: scenegen OUTDIR [--previews DIR]\n");
        return 2;
    }
    std::string outDir = argv[1];
    std::string previewDir;
    // Only a "--previews" with a following argument counts; a trailing one is ignored and a later
    // one overrides an earlier one. OUTDIR is always argv[1].
    for (int i = 2; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--previews") == 0)
            previewDir = argv[i + 1];
    // The result is ignored, so an existing directory is not an error.
    mkdir(outDir.c_str(), 0755);
    if (!previewDir.empty())
        mkdir(previewDir.c_str(), 0755);
    auto started = std::chrono::steady_clock::now();
    // ok is combined with &=, so every later step still runs after a failure and the exit code
    // still reports it.
    bool ok = true;
    size_t woodSize = 0, sky2048Size = 0, sky1024Size = 0;

    Woodland::Output wood;
    // Preview images are requested only when a preview directory was given.
    Woodland::Build(wood, !previewDir.empty());
    ok &= WritePack(outDir + "/tarnholm.SSS", wood.scene, woodSize);
    ok &= WriteFileBytes(outDir + "/Grass_Surface01_01.jpg", wood.heightMapJpeg);
    ok &= WriteText(outDir + "/Leaves.txt", wood.leavesList);
    // The control panel's preview picture of the screensaver file: the tour's
    // first view at four times the size, box-filtered down to 152 x 112.
    if (wood.scene.camera_size() > 0) {
        // Two halvings of 608 × 448 give 304 × 224 and then 152 × 112.
        Image view = Preview::RenderCamera(wood.scene, wood.scene.camera(0).object().name(), 608, 448, &wood.grass);
        ok &= WriteFileBytes(outDir + "/SettingsPreview.jpg", EncodeJpeg(view.Downsample().Downsample(), 90));
    } else {
        // A scene without cameras has no view for the settings picture, so the run counts as
        // failed.
        ok = false;
    }

    ScenePack::Scene dome, cube;
    Image domePicture, cubePicture;
    Sky::BuildDomePack(dome, &domePicture);
    Sky::BuildCubePack(cube, &cubePicture);
    ok &= WritePack(outDir + "/Skybox2048.sss", dome, sky2048Size);
    ok &= WritePack(outDir + "/Skybox1024.sss", cube, sky1024Size);
    // Timing covers only building and writing the packs; the PNG previews below are not included.
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

    if (!previewDir.empty()) {
        // Each preview's name becomes its file name, with ".png" appended.
        for (const auto& p : wood.previews)
            ok &= WriteFileBytes(previewDir + "/" + p.first + ".png", EncodePng(p.second, true));
        ok &= WriteFileBytes(previewDir + "/Skybox2048.png", EncodePng(domePicture, false));
        ok &= WriteFileBytes(previewDir + "/Skybox1024.png", EncodePng(cubePicture, false));
        ok &= WriteFileBytes(previewDir + "/map.png",
                             EncodePng(Preview::TopDownMap(wood.scene, 1024, 2500, -1500, 16000), false));
        for (const ScenePack::Camera& c : wood.scene.camera())
            ok &= WriteFileBytes(previewDir + "/view_" + c.object().name() + ".png",
                                 EncodePng(Preview::RenderCamera(wood.scene, c.object().name(), 480, 360, &wood.grass), false));
    }
    // The exit codes are 2 for wrong usage, 1 for any failed write, and 0 for success.
    if (!ok) {
        std::fprintf(stderr, "scenegen: FAILED to write the content into %s\n", outDir.c_str());
        return 1;
    }
    std::printf("scenegen: generated in %.1f s; tarnholm.SSS %zu bytes, Skybox2048.sss %zu bytes, "
                "Skybox1024.sss %zu bytes\n",
                seconds, woodSize, sky2048Size, sky1024Size);
    // snprintf truncates if the text exceeds 256 bytes.
    char figures[256];
    std::snprintf(figures, sizeof figures,
                  "generator run time: %.1f s\ntarnholm.SSS: %zu bytes\nSkybox2048.sss: %zu bytes\nSkybox1024.sss: %zu bytes\n",
                  seconds, woodSize, sky2048Size, sky1024Size);
    // This file is written only on success, and its result is ignored, so it cannot change the
    // exit code.
    WriteText(outDir + "/scenegen-figures.txt", figures);
    return 0;
}
