// Loading small effect documents in the tests.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

#include "Effects/EffectXmlLoader.h"
#include "Engine/Effect.h"

namespace EffectsTest
{
struct TLoaded
{
    Effect effect;
    std::vector<std::string> messages;
    bool found = false;
};

inline TLoaded LoadDocument(const std::string& text)
{
    TLoaded loaded;
    EffectXmlLoader loader;
    loaded.found = loader.ParseEffectText(text.data(), text.size(), &loaded.effect);
    loaded.messages = loader.m_Messages;
    return loaded;
}

// One technique of one pass around `passContent`.
inline TLoaded LoadPass(const std::string& passContent)
{
    return LoadDocument("<Effect><Name>Test</Name><Technique><Pass>" + passContent + "</Pass></Technique></Effect>");
}

inline DWORD WINAPI RunWork(LPVOID parameter)
{
    (*static_cast<const std::function<void()>*>(parameter))();
    return 0;
}

// Runs `work` on a thread with a 1 MiB stack, the smallest main-thread stack
// a Windows program gets; returns the thread's exit code (0 when it ran).
inline DWORD RunOnSmallStack(const std::function<void()>& work)
{
    // A named function: Winelib lambdas do not convert to the Windows calling convention.
    HANDLE thread = CreateThread(nullptr, 1024 * 1024, RunWork, const_cast<std::function<void()>*>(&work),
                                 STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    if (!thread)
        return 1;
    WaitForSingleObject(thread, INFINITE);
    DWORD code = 1;
    GetExitCodeThread(thread, &code);
    CloseHandle(thread);
    return code;
}

inline std::string JoinMessages(const std::vector<std::string>& messages)
{
    std::string text;
    for (const std::string& message : messages)
        text += message + "|";
    return text;
}
}  // namespace EffectsTest

// Reaches the loader's register headers of its last pass.
class EffectXmlLoaderTestAccess
{
public:
    static std::string VertexHeader(const EffectXmlLoader& loader, const std::string& code)
    {
        return loader.BuildVertexShaderHeader(code);
    }
    static std::string PixelHeader(const EffectXmlLoader& loader, const std::string& code)
    {
        return loader.BuildPixelShaderHeader(code);
    }
};
