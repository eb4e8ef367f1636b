// Figures of the core services: the log's cost per message against a bare
// write of the same text, and reading a resource against memcpy.
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "BenchSupport/Bench.h"
#include "Utils/Log.h"
#include "Utils/MetaStorage.h"
#include "Utils/Win32File.h"

namespace
{
const int Messages = 10000;

void LogFigures()
{
    CreateDirectoryA("bench-logs", nullptr);
    // The same text the log writes: a stamp, the message, CR LF.
    const std::string stamped = "12:34:56:0789 - Frame 12345 drawn in 16.7 ms with 1234 objects\r\n";

    auto bare = [&] {
        CWin32File file;
        file.Create("bench-logs\\bare.log");
        for (int i = 0; i < Messages; ++i)
            file.Write(stamped.data(), static_cast<uint32_t>(stamped.size()));
    };
    auto logged = [&] {
        CLogFile log;
        log.Open("bench-logs\\log.log");
        for (int i = 0; i < Messages; ++i)
            CLog::Printf(&log, "Frame %d drawn in %.1f ms with %d objects\n", 12345, 16.7, 1234);
    };
    // The same message without a number to convert: how much of the cost is
    // the C runtime's float formatting.
    auto loggedWithoutFloat = [&] {
        CLogFile log;
        log.Open("bench-logs\\log2.log");
        for (int i = 0; i < Messages; ++i)
            CLog::Printf(&log, "Frame %d drawn in %d.%d ms with %d objects\n", 12345, 16, 7, 1234);
    };
    // Taken in turns, so that what the rest of the machine does weighs on
    // baseline and log alike.
    double baseline = 1e30, perMessage = 1e30, perMessageWithoutFloat = 1e30;
    for (int round = 0; round < 15; ++round)
    {
        baseline = std::min(baseline, Bench::BestOf(1, bare));
        perMessage = std::min(perMessage, Bench::BestOf(1, logged));
        perMessageWithoutFloat = std::min(perMessageWithoutFloat, Bench::BestOf(1, loggedWithoutFloat));
    }
    Bench::PrintFigure("log.printf_per_message", perMessage / Messages * 1e6, "us");
    Bench::PrintFigure("log.bare_write_per_message", baseline / Messages * 1e6, "us");
    Bench::PrintRatio("log.printf_vs_bare_write", perMessage, baseline, "<= 1.5");
    Bench::PrintRatio("log.printf_without_float_vs_bare_write", perMessageWithoutFloat, baseline, "");
}

void StorageFigures()
{
    Storage::CMetaStorage* pMain = Storage::GetMainStorage();
    Storage::IStorageFile* probe = pMain->OpenFile("big.bin");
    if (!probe)
    {
        printf("storage: BIG.BIN resource missing\n");
        return;
    }
    const int size = probe->GetSize();
    std::vector<char> source(static_cast<const char*>(probe->GetData(size)),
                             static_cast<const char*>(probe->GetData(size)) + size);
    pMain->CloseFile(probe);
    std::vector<char> target(size);
    volatile unsigned sink = 0;

    const int Rounds = 200;
    const double copy = Bench::BestOf(5, [&] {
        for (int r = 0; r < Rounds; ++r)
        {
            memcpy(target.data(), source.data(), size);
            sink = sink + static_cast<unsigned char>(target[r]);
        }
    });
    const double readWhole = Bench::BestOf(5, [&] {
        for (int r = 0; r < Rounds; ++r)
        {
            Storage::IStorageFile* file = pMain->OpenFile("Big.Bin");
            file->Read(target.data(), file->GetSize());
            sink = sink + static_cast<unsigned char>(target[r]);
            pMain->CloseFile(file);
        }
    });
    const double inPlace = Bench::BestOf(5, [&] {
        for (int r = 0; r < Rounds; ++r)
        {
            Storage::IStorageFile* file = pMain->OpenFile("Big.Bin");
            const char* data = static_cast<const char*>(file->GetData(file->GetSize()));
            sink = sink + static_cast<unsigned char>(data[r]);
            file->ReleaseData();
            pMain->CloseFile(file);
        }
    });
    Bench::PrintFigure("storage.memcpy_1MB", copy / Rounds * 1e6, "us");
    Bench::PrintRatio("storage.open_read_1MB_vs_memcpy", readWhole, copy, "close to 1");
    Bench::PrintRatio("storage.open_getdata_1MB_vs_memcpy", inPlace, copy, "well below 1 (no copy)");
}
}  // namespace

int main()
{
    LogFigures();
    StorageFigures();
    return 0;
}
