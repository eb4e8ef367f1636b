/*
 * Times the least work a pack reader must do: parse the protobuf scene and create, then at once
 * release, a D3DX texture for every image in it.
 */
#include "BenchSupport/PackBaseline.h"

#include <d3dx9.h>

#include "BenchSupport/Bench.h"
#include "Scene/Scene.pb.h"
#include "Utils/MetaStorage.h"

namespace Bench
{
double TimeParseAndCreateTextures(IDirect3DDevice9* pDevice, const char* packName)
{
    Storage::IStorageFile* pFile = Storage::GetMainStorage()->OpenFile(packName);
    if (!pFile)
        return 0.0;
    const int size = pFile->GetSize();
    const void* pBytes = pFile->GetData(size);
    // The clock starts after the file is opened and its bytes fetched, so storage access is left
    // out of the figure.
    const double start = Now();
    ScenePack::Scene pack;
    pack.ParseFromArray(pBytes, size);
    for (const ScenePack::TextureImage& image : pack.textureimage())
    {
        IDirect3DTexture9* pTexture = nullptr;
        // A texture that fails to create is skipped, but its attempt is still timed.
        if (SUCCEEDED(D3DXCreateTextureFromFileInMemory(pDevice, image.data().data(),
                                                        static_cast<UINT>(image.data().size()), &pTexture)))
            pTexture->Release();
    }
    const double seconds = Now() - start;
    // The file is closed after the timing ends.
    Storage::GetMainStorage()->CloseFile(pFile);
    return seconds;
}
}  // namespace Bench
