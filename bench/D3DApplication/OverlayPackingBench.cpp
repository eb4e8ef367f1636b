// The overlay renderer's packing of a 1280 x 720 frame into 4:2:2 YUV, as a
// ratio to a memcpy of the same frame: the integer conversion (target <= 4)
// and the shader-converted averages (target <= 2).
#include <windows.h>

#include <cstring>
#include <vector>

#include "BenchSupport/Bench.h"
#include "D3DApplication/RenderToDesktop.h"

int main()
{
    const int width = 1280;
    const int height = 720;
    std::vector<BYTE> frame(static_cast<size_t>(width) * height * 4);
    for (size_t i = 0; i < frame.size(); ++i)
        frame[i] = static_cast<BYTE>((i * 2654435761u) >> 24);
    std::vector<BYTE> copy(frame.size());
    std::vector<BYTE> packed(static_cast<size_t>(width) * height * 2);

    const int repeats = 30;
    const double memcpyTime = Bench::BestOf(repeats, [&]() { memcpy(copy.data(), frame.data(), frame.size()); });
    const double integerTime = Bench::BestOf(
        repeats, [&]() { PackYuvRows(frame.data(), width, height, packed.data(), width * 2, false, true); });
    const double shaderTime = Bench::BestOf(
        repeats, [&]() { PackYuvRows(frame.data(), width, height, packed.data(), width * 2, true, true); });
    Bench::PrintFigure("memcpy of a 1280x720 frame", memcpyTime * 1000.0, "ms");
    Bench::PrintRatio("overlay packing, integer conversion", integerTime, memcpyTime, "<= 4");
    Bench::PrintRatio("overlay packing, shader-converted", shaderTime, memcpyTime, "<= 2");
    // Keeps the results alive.
    return (copy[7] ^ packed[11]) == 0x1FF ? 1 : 0;
}
