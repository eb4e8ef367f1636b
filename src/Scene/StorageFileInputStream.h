// A protobuf input stream over an open storage file, handed out in chunks of
// up to 10 MiB straight from the file's data: a resource item is parsed in
// place, a file in a folder is read a chunk at a time instead of whole.
#pragma once

#include <google/protobuf/io/zero_copy_stream.h>

#include <cstdint>

#include "Utils/Storage.h"

class StorageFileInputStream : public google::protobuf::io::ZeroCopyInputStream
{
public:
    static const int ChunkSize = 0xA00000;

    // Reads from the file's current position to its end. The file is not
    // owned: the caller closes it after the stream is gone.
    explicit StorageFileInputStream(Storage::IStorageFile* pFile);
    ~StorageFileInputStream() override;

    bool Next(const void** data, int* size) override;
    void BackUp(int count) override;
    bool Skip(int count) override;
    int64_t ByteCount() const override { return m_nPosition; }

    // The file delivered fewer bytes than its size promised; the stream ended there.
    bool ReadFailed() const { return m_bReadFailed; }

private:
    Storage::IStorageFile* m_pFile;
    uint32_t m_nPosition = 0;   // bytes handed out so far
    uint32_t m_nRemaining = 0;  // bytes not yet handed out
    int m_nLastChunk = 0;       // size of the last Next, the most BackUp may return
    bool m_bReadFailed = false;
};
