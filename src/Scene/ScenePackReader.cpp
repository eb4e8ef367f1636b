#include "Scene/ScenePackReader.h"

#include <google/protobuf/io/coded_stream.h>

#include "Scene/StorageFileInputStream.h"
#include "Utils/Log.h"

bool ParseScenePack(Storage::IStorageFile* pFile, const char* fileName, ScenePack::Scene* pScene)
{
    pScene->Clear();
    bool ok = false;
    // protobuf's coded stream takes its byte limit for the end of the data: a
    // larger pack whose limit falls between two fields would parse as a whole
    // one. A file larger than the limit is refused before any reading.
    if (pFile && pFile->GetSize() - pFile->Tell() <= ScenePackByteLimit)
    {
        StorageFileInputStream stream(pFile);
        {
            google::protobuf::io::CodedInputStream coded(&stream);
            // protobuf 3.x takes the limit alone: 2.6's second argument, the
            // size at which to warn, is gone.
            coded.SetTotalBytesLimit(ScenePackByteLimit);
            ok = pScene->ParseFromCodedStream(&coded);
        }
        ok = ok && !stream.ReadFailed();
    }
    if (!ok)
        CLog::Printf(&g_Log, "FAILED to parse scene file: %s\n", fileName ? fileName : "");
    return ok;
}
