// Reading a scene pack: a file that holds exactly the encoding of one
// ScenePack::Scene message (no header, no length, nothing after it).
//
//     Storage::IStorageFile* file = Storage::GetMainStorage()->OpenFile("tarnholm.SSS");
//     ScenePack::Scene scene;
//     ParseScenePack(file, "tarnholm.SSS", &scene);
//     Storage::GetMainStorage()->CloseFile(file);
//
// The parse checks the encoding and the required fields only: counts and
// sizes inside the messages are checked where they are read (ScenePackData.h).
#pragma once

#include "Scene/Scene.pb.h"
#include "Utils/Storage.h"

// The most a pack may hold: far above protobuf's default of 64 MiB, which the
// main pack alone exceeds.
const int ScenePackByteLimit = 0x28000000;  // 640 MiB

// Parses the file from its current position to its end into pScene, which is
// cleared first. False, with the one log line "FAILED to parse scene file:
// <name>", when the bytes are not a valid encoding, a required field is
// missing anywhere, the file is larger than ScenePackByteLimit or delivers
// fewer bytes than its size; pScene then keeps what was parsed before the fault.
bool ParseScenePack(Storage::IStorageFile* pFile, const char* fileName, ScenePack::Scene* pScene);
