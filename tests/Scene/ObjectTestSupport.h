// Small helpers of the scene-object tests: pack objects built in memory, the
// debug clock set to a time, and log lines by their content.
#pragma once

#include <windows.h>

#include <d3dx9.h>

#include <string>
#include <vector>

#include "Engine/Camera.h"
#include "Scene/Scene.pb.h"
#include "TestSupport/LogCapture.h"
#include "Utils/Timer.h"

namespace ObjectTest
{
// The global timer in debug mode (stepped by hand), set to `seconds`.
// Objects must be made after the first call: they follow the global timer.
inline void SetClock(double seconds)
{
    EnableDebugTimer();
    GetGlobalTimer()->SetTime(static_cast<float>(seconds));
}

// Gives the camera the world matrix whose view is `view` (the camera looks
// along its local -Z) and brings its world and view up to date.
inline void SetView(Camera& camera, const D3DXMATRIX& view)
{
    D3DXMATRIX world;
    D3DXMatrixInverse(&world, nullptr, &view);
    world._31 = -world._31;
    world._32 = -world._32;
    world._33 = -world._33;
    camera.SetMatrix(world);
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    camera.UpdateTransform(identity);
    camera.UpdateViewMatrix();
}

inline D3DXMATRIX Translation(float x, float y, float z)
{
    D3DXMATRIX m;
    D3DXMatrixTranslation(&m, x, y, z);
    return m;
}

inline void SetMatrix(ScenePack::Matrix* pMatrix, const D3DXMATRIX& m)
{
    pMatrix->clear_values();
    for (int i = 0; i < 16; ++i)
        pMatrix->add_values(m[i]);
}

// A pack object with a frame at each time, frame i translated by (i, 2i, 3i).
inline ScenePack::ObjectProperties PackObject(const std::string& name, const std::vector<int>& times, int endMs)
{
    ScenePack::ObjectProperties object;
    object.set_name(name);
    object.set_parentname("Scene Root");
    object.set_animtimestart(0);
    object.set_animtimeend(endMs);
    for (size_t i = 0; i < times.size(); ++i)
    {
        ScenePack::MatrixFrame* pFrame = object.add_matrixframe();
        pFrame->set_time(times[i]);
        const float f = static_cast<float>(i);
        SetMatrix(pFrame->mutable_matrix(), Translation(f, 2 * f, 3 * f));
    }
    return object;
}

// Frames every `step` ms from 0, ending at the last one.
inline ScenePack::ObjectProperties EvenlyKeyed(const std::string& name, int frames, int step)
{
    std::vector<int> times;
    for (int i = 0; i < frames; ++i)
        times.push_back(i * step);
    return PackObject(name, times, (frames - 1) * step);
}

inline size_t LinesContaining(const CLogCapture& log, const std::string& part)
{
    size_t count = 0;
    for (const std::string& line : log.GetLines())
        count += line.find(part) != std::string::npos ? 1 : 0;
    return count;
}
}  // namespace ObjectTest
