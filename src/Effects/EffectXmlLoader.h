// Turns one XML effect document into an Effect: techniques of passes with
// their states, stage textures, shader constants and created shaders. Each
// problem adds a message and leaves its item out; a shader the device will
// not create drops its technique.
#pragma once

#include <windows.h>

#include <d3d9.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "Engine/Effect.h"
#include "Engine/Pass.h"
#include "Engine/Technique.h"

class TiXmlDocument;
class TiXmlElement;

class ErrorShaderLoading
{
};
class ErrorVertexShaderLoading : public ErrorShaderLoading
{
};
class ErrorPixelShaderLoading : public ErrorShaderLoading
{
};

// The element's first child when it is text, else "".
std::string GetElementText(const TiXmlElement* pElement);

// The compiler's error lines of the form "name(line,col): message", each
// followed by its source line and a caret under the column. Without such a
// line the compiler's text is returned unchanged.
std::string FormatShaderCompileErrors(const std::string& source, const std::string& errors);

struct ShaderHeaderEntry
{
    uint32_t m_Register;
    std::string m_Type;  // as written
    std::string m_VariableName;
    uint32_t m_Count;
};

struct SamplerHeaderEntry
{
    uint32_t m_Stage;
    std::string m_VariableName;
};

// A vertex shader created under a name, for later Links in the document. The
// entry holds its own references to shader and declaration.
struct NamedVertexShader
{
    IDirect3DVertexShader9* m_pShader = nullptr;
    std::vector<std::string> m_Semantics;
    IDirect3DVertexDeclaration9* m_pDeclaration = nullptr;
};

// The float constant registers a shader can address on any Direct3D 9
// device (vs_2_0 and vs_3_0 have c0 to c255, ps_3_0 c0 to c223): an
// ArraySize needing more is refused when the document is read.
const uint32_t MaxVertexShaderConstants = 256;
const uint32_t MaxPixelShaderConstants = 224;

// The type code of a constant's Type text; for another text code 0 and the
// accepted names in `expected`.
ShaderConstantType ParseConstantType(const std::string& text, std::string& expected);
// Four floats "(%f, %f, %f, %f)" into the variable.
bool ParseVectorValue(const std::string& text, EffectVariable& variable);

class EffectXmlLoader
{
public:
    EffectXmlLoader() = default;
    ~EffectXmlLoader();
    EffectXmlLoader(const EffectXmlLoader&) = delete;
    EffectXmlLoader& operator=(const EffectXmlLoader&) = delete;

    bool ParseEffectText(const char* text, size_t length, Effect* pEffect);
    bool ParseDocument(const TiXmlDocument& document);
    void ParseConditionTextures(const TiXmlElement* pElement);
    void SetEffect(Effect* pEffect) { m_pEffect = pEffect; }

    static uint32_t FindRenderStateType(const std::string& name, std::string& expected);
    static uint32_t ParseRenderStateValue(const std::string& value, uint32_t state, std::string& expected);

    std::vector<std::string> m_Messages;

private:
    friend class EffectXmlLoaderTestAccess;

    void AddMessage(const std::string& message) { m_Messages.push_back(message); }
    void ParseEffect(const TiXmlElement* pElement);
    void ParseTechnique(const TiXmlElement* pElement);
    bool ParseTechniqueChildren(const TiXmlElement* pElement);
    void ParsePass(const TiXmlElement* pElement);
    void ParseStage(const TiXmlElement* pElement, uint32_t stage);

    // Declares and fetches a technique variable for the current pass.
    EffectVariablePtr BindVariable(const std::string& name, const std::string* componentNames = nullptr);

    typedef std::function<uint32_t(const std::string&, std::string&)> StateLookup;
    typedef std::function<uint32_t(uint32_t, const std::string&, std::string&)> ValueReader;
    typedef std::function<void(uint32_t, uint32_t, const EffectVariablePtr&)> StateAdder;
    void ParseStateElement(const TiXmlElement* pElement, const StateLookup& findState, const ValueReader& readValue,
                           const StateAdder& addState);
    void ParseTextureStageState(const TiXmlElement* pElement, uint32_t stage);
    void ParseSamplerState(const TiXmlElement* pElement, uint32_t stage);
    void ParseStageTexture(const TiXmlElement* pElement, uint32_t stage);
    void ParseRenderState(const TiXmlElement* pElement);
    void ParseTransform(const TiXmlElement* pElement);

    void ParseShaderConstant(const TiXmlElement* pElement, bool bPixel);
    void ParseVertexShaderConstant(const TiXmlElement* pElement) { ParseShaderConstant(pElement, false); }
    void ParsePixelShaderConstant(const TiXmlElement* pElement) { ParseShaderConstant(pElement, true); }
    std::string BuildVertexShaderHeader(const std::string& code) const;
    std::string BuildPixelShaderHeader(const std::string& code) const;

    void ParseVertexShader(const TiXmlElement* pElement);
    void ParsePixelShader(const TiXmlElement* pElement);
    void ParseMatch(const TiXmlElement* pElement);
    void ParseDeclaration(const TiXmlElement* pElement);
    void ParseStream(const TiXmlElement* pElement);
    void ParseRegister(const TiXmlElement* pElement);
    void CompileVertexShader(const TiXmlElement* pElement);
    void CompilePixelShader(const TiXmlElement* pElement);
    // Assembles or compiles a Code element; false (with the message) on failure.
    bool CompileCode(const TiXmlElement* pElement, bool bPixel, std::vector<DWORD>& byteCode);
    // The variant's match variable, taking the match default.
    EffectVariablePtr MatchVariable();

    Effect* m_pEffect = nullptr;
    Technique m_Technique;
    Pass m_Pass;
    int32_t m_PassIndex = 0;
    int16_t m_StreamIndex = 0;
    std::vector<D3DVERTEXELEMENT9> m_DeclarationElements;
    std::vector<std::string> m_DeclarationSemantics;
    std::map<uint32_t, uint32_t> m_UsageCounters;
    int16_t m_StreamOffset = 0;
    std::string m_ShaderName;
    int32_t m_NextVertexRegister = 0;
    int32_t m_NextPixelRegister = 0;
    std::map<std::string, NamedVertexShader> m_NamedVertexShaders;
    std::map<std::string, IDirect3DPixelShader9*> m_NamedPixelShaders;
    std::string m_MatchVariable;
    uint32_t m_MatchValue = 0;
    int32_t m_MatchDefault = -1;
    std::vector<ShaderHeaderEntry> m_VertexHeaderEntries;
    std::vector<ShaderHeaderEntry> m_PixelHeaderEntries;
    std::vector<SamplerHeaderEntry> m_SamplerEntries;
};
