// The twelve tour cameras of the woodland pack as scene cameras: their keys,
// their projection, and their flight on the debug clock through the frames
// the pack stores.
#include <windows.h>

#include <d3dx9.h>

#include <cmath>
#include <memory>
#include <vector>

#include "Engine/Camera.h"
#include "ScenePackTestSupport.h"
#include "Scene/ScenePackData.h"
#include "TestSupport/GTest.h"
#include "TestSupport/LogCapture.h"
#include "Utils/Timer.h"

TEST(TourCameras, FlyThroughTheirFrameTranslationsAtTheKeyTimes)
{
    // The debug clock is set to 0 so the cameras start their animation at a known time.
    EnableDebugTimer();
    GetGlobalTimer()->SetTime(0.0f);
    const ScenePack::Scene& pack = ScenePackTest::ResourcePack("tarnholm.SSS");
    ASSERT_EQ(pack.camera_size(), 12);
    CLogCapture log;
    Object root("SceneRoot");
    // Declared after root, so the cameras are destroyed before root.
    std::vector<std::unique_ptr<Camera>> cameras;
    for (const ScenePack::Camera& data : pack.camera())
    {
        cameras.emplace_back(new Camera(data));
        Camera& camera = *cameras.back();
        root.AddChild(&camera);
        SCOPED_TRACE(camera.GetName());
        EXPECT_EQ(camera.GetKeyCount(), 201);
        EXPECT_EQ(camera.GetFrameTable().size(), 201u);
        EXPECT_FLOAT_EQ(camera.GetFrameDuration(), 166.5f);
        // 201 keys 166.5 ms apart put key 200 at 200 * 166.5 = 33300 ms, i.e. 33.3 s, the end
        // passed to StartAnimation.
        EXPECT_FLOAT_EQ(camera.GetKeyTime(200), 33.3f);
        EXPECT_NEAR(camera.GetAspectRatio(), 4.0f / 3.0f, 1e-4f);
        EXPECT_GT(camera.GetNearPlane(), 0.0f);
        EXPECT_GT(camera.GetFarPlane(), camera.GetNearPlane());
        camera.StartAnimation(0, 33300, 1.0f, 1, false, false, 0);
    }
    // Building the cameras from the pack must log nothing.
    EXPECT_TRUE(log.GetLines().empty()) << log.GetText();

    for (int k = 1; k <= 200; ++k)
    {
        // Key k falls at round(k * 166.5) ms, e.g. k = 1 gives 167 ms and k = 2 gives 333 ms, set
        // in seconds.
        GetGlobalTimer()->SetTime(static_cast<float>(std::round(k * 166.5) / 1000.0));
        root.Update();
        for (size_t c = 0; c < cameras.size(); ++c)
        {
            float frame[16];
            const ScenePack::ObjectProperties& object = pack.camera(static_cast<int>(c)).object();
            ASSERT_TRUE(MatrixFromMessage(frame, object.matrixframe(k).matrix(), object.name().c_str()));
            const D3DXVECTOR3& position = *cameras[c]->GetWorldPosition();
            // Tolerance grows with the translation, e.g. a frame at (100, 0, -50) allows 1e-4 *
            // 151 = 0.0151.
            const float tolerance = 1e-4f * (1.0f + std::fabs(frame[12]) + std::fabs(frame[13]) + std::fabs(frame[14]));
            EXPECT_NEAR(position.x, frame[12], tolerance) << object.name() << " key " << k;
            EXPECT_NEAR(position.y, frame[13], tolerance) << object.name() << " key " << k;
            EXPECT_NEAR(position.z, frame[14], tolerance) << object.name() << " key " << k;
        }
    }
    // Key 200 reached the end time, so no animation is still running.
    for (const auto& pCamera : cameras)
        EXPECT_FALSE(pCamera->IsAnimationStarted(false)) << "one pass played";
}
