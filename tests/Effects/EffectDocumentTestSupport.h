// Loading small effect documents in the tests.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

#include "Effects/EffectXmlLoader.h"
#include "Engine/Effect.h"
#include "TestSupport/SmallStack.h"

namespace EffectsTest
{
// Outcome of one parse: the effect that was built, the loader's messages copied after the parse,
// and what ParseEffectText returned.
struct TLoaded
{
    Effect effect;
    std::vector<std::string> messages;
    bool found = false;
};

// Passes the text with its explicit size, so embedded NUL bytes reach the parser; the messages are
// copied because the loader is local to this call.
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
    // The wrapper names the effect "Test" and holds exactly one technique with one pass.
    return LoadDocument("<Effect><Name>Test</Name><Technique><Pass>" + passContent + "</Pass></Technique></Effect>");
}

using ::RunOnSmallStack;

// Ends every message with "|": no messages give "", and one message "x\n" gives "x\n|", the form
// the tests compare against.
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
        // The headers come from whatever the loader last parsed, so a document must be parsed with
        // this loader first.
        return loader.BuildVertexShaderHeader(code);
    }
    static std::string PixelHeader(const EffectXmlLoader& loader, const std::string& code)
    {
        return loader.BuildPixelShaderHeader(code);
    }
};
