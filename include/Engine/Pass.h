// One rendering pass of a technique: the render, texture-stage and sampler
// states, stage textures, transforms, pixel and vertex shader variants and
// shader constants that an effect file gives for the pass, each record bound
// to an EffectVariable.
//
// A record names either a variable of its technique (shared with every other
// record and pass that names it) or, for a constant written in the effect
// file, an anonymous variable of its own. Anonymous variables stay with
// their records for good: copying a technique re-points only the records of
// named variables at the copy's variables.
//
// Apply sends the current values of the variables to the device: the states
// through the render-state cache, so that only changed ones reach the
// device; textures, transforms, shaders, declarations and constants directly,
// on every apply.
//
// A value type: a copy shares the variables and holds its own reference to
// every shader and declaration. Window thread only.
#pragma once

#include <windows.h>

#include <d3d9.h>

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "Engine/EffectVariable.h"

struct TechniqueVariableEntry;
// A technique's variables by name (see Technique).
typedef std::unordered_map<std::string, TechniqueVariableEntry> TechniqueVariableTable;

// The declared type of a shader constant, which alone decides the variable
// field it reads and the registers it fills.
enum class ShaderConstantType
{
    Float4 = 0,          // the vector, 1 register
    Matrix = 1,          // the matrix as stored (no transposition), 4 registers
    MatrixArray = 2,     // the matrix array, 4 registers per matrix
    MatrixArray4x3 = 3,  // the vector array, 1 register per vector (3 per matrix)
    Float4Array = 4      // the vector array, 1 register per vector
};

// The vertex semantics a pass's declarations use.
enum DeclarationUsage
{
    UsagePosition = 0,
    UsageNormal = 1,
    UsageTexCoord = 2,
    UsageTangent = 3,
    UsageBinormal = 4,
    DeclarationUsageCount = 5
};

// ----------------------------------------------------------------------
// Records. m_bAnonymous marks a record that made its own variable for a
// constant of the effect file; such a record keeps that variable when its
// technique is copied.

struct LocalTextureStageState
{
    DWORD m_Stage;
    D3DTEXTURESTAGESTATETYPE m_Type;
    EffectVariablePtr m_pVariable;
    bool m_bAnonymous;
};

struct LocalSamplerState
{
    DWORD m_Sampler;
    D3DSAMPLERSTATETYPE m_Type;
    EffectVariablePtr m_pVariable;
    bool m_bAnonymous;
};

struct LocalRenderState
{
    D3DRENDERSTATETYPE m_State;
    EffectVariablePtr m_pVariable;
    bool m_bAnonymous;
};

struct LocalTexture
{
    DWORD m_Stage;
    EffectVariablePtr m_pVariable;
    bool m_bAnonymous;
};

struct LocalTransformationVariable
{
    D3DTRANSFORMSTATETYPE m_Type;
    EffectVariablePtr m_pVariable;
    bool m_bAnonymous;
};

struct LocalShaderConstant
{
    int32_t m_Register;  // the first register
    ShaderConstantType m_Type;
    EffectVariablePtr m_pVariable;
    // The declared array size, 0 for a literal value; Apply reads the
    // variable's own count instead.
    uint32_t m_Count;
    bool m_bAnonymous;
};

struct LocalPixelShaderConstant : LocalShaderConstant
{
};

struct LocalVertexShaderConstant : LocalShaderConstant
{
};

// One compiled form of the pass's pixel shader, chosen while its match
// variable holds its match value (always, without a match variable). Holds
// one reference to the shader.
class PixelShaderVariant
{
public:
    PixelShaderVariant(IDirect3DPixelShader9* pShader, DWORD matchValue, const EffectVariablePtr& pMatchVariable);
    PixelShaderVariant(const PixelShaderVariant& other);
    PixelShaderVariant& operator=(const PixelShaderVariant& other);
    ~PixelShaderVariant();

    bool Matches() const { return !m_pMatchVariable || m_pMatchVariable->GetDWORD() == m_MatchValue; }

    DWORD m_MatchValue;
    EffectVariablePtr m_pMatchVariable;
    IDirect3DPixelShader9* m_pShader;
};

// The same for the vertex shader, with its declaration (one reference to
// each).
class VertexShaderVariant
{
public:
    VertexShaderVariant(IDirect3DVertexShader9* pShader, IDirect3DVertexDeclaration9* pDeclaration,
                        DWORD matchValue, const EffectVariablePtr& pMatchVariable);
    VertexShaderVariant(const VertexShaderVariant& other);
    VertexShaderVariant& operator=(const VertexShaderVariant& other);
    ~VertexShaderVariant();

    bool Matches() const { return !m_pMatchVariable || m_pMatchVariable->GetDWORD() == m_MatchValue; }

    DWORD m_MatchValue;
    EffectVariablePtr m_pMatchVariable;
    IDirect3DVertexShader9* m_pShader;
    IDirect3DVertexDeclaration9* m_pDeclaration;
};

class Pass
{
public:
    Pass();

    // ------------------------------------------------------------------
    // Filling, in file order. The state adders share the given variable and
    // ignore the value; without a variable they make an anonymous one
    // holding the value. A stage or sampler above 7, or a state type the
    // render-state cache has no slot for, is refused with one log line and
    // false, and nothing is added.

    bool AddTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value,
                              const EffectVariablePtr& pVariable);
    bool AddSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value, const EffectVariablePtr& pVariable);
    bool AddRenderState(D3DRENDERSTATETYPE state, DWORD value, const EffectVariablePtr& pVariable);
    // Without a variable: a null texture (the stage is unbound).
    void AddTexture(DWORD stage, const EffectVariablePtr& pVariable);
    // Without a variable: a never written variable, whose matrix is the identity.
    void AddTransform(D3DTRANSFORMSTATETYPE type, const EffectVariablePtr& pVariable);
    // The pass takes its own reference to each interface.
    void AddPixelShader(IDirect3DPixelShader9* pShader, DWORD matchValue, const EffectVariablePtr& pMatchVariable);
    void AddVertexShader(IDirect3DVertexShader9* pShader, IDirect3DVertexDeclaration9* pDeclaration,
                         DWORD matchValue, const EffectVariablePtr& pMatchVariable);
    // `count` is the declared array size. Without a variable the record gets
    // an anonymous one that is never written (zeros, an identity matrix).
    void AddPixelShaderConstant(int32_t firstRegister, ShaderConstantType type, uint32_t count,
                                const EffectVariablePtr& pVariable);
    void AddVertexShaderConstant(int32_t firstRegister, ShaderConstantType type, uint32_t count,
                                 const EffectVariablePtr& pVariable);
    // A literal constant: a new anonymous variable, assigned a copy of
    // `value` (its name and effect name included).
    void AddLocalPixelShaderConstant(int32_t firstRegister, ShaderConstantType type, const EffectVariable& value);
    void AddLocalVertexShaderConstant(int32_t firstRegister, ShaderConstantType type, const EffectVariable& value);
    // Sets the usage flag of every name in the list that is exactly
    // "Position", "Normal", "TexCoord", "Tangent" or "Binormal".
    void SetDeclarationUsage(const std::vector<std::string>& names);

    // Empties every list, giving back the variables and the shader and
    // declaration references, and clears the usage flags.
    void Clear();

    // ------------------------------------------------------------------
    // Use

    // Sends the pass to the device bound to the render-state cache (nothing
    // without one). Device results are ignored.
    void Apply() const;
    bool UsesTangents() const { return m_bDeclarationUsage[UsageTangent]; }
    bool GetDeclarationUsage(DeclarationUsage usage) const { return m_bDeclarationUsage[usage]; }
    // Every record of a named variable that the table also holds shares the
    // table's variable from now on. Shader variants without a match variable
    // and records of anonymous variables are left alone.
    void RebindVariables(const TechniqueVariableTable& variables);

    const std::vector<LocalTextureStageState>& GetTextureStageStates() const { return m_TextureStageStates; }
    const std::vector<LocalSamplerState>& GetSamplerStates() const { return m_SamplerStates; }
    const std::vector<LocalRenderState>& GetRenderStates() const { return m_RenderStates; }
    const std::vector<LocalTexture>& GetTextures() const { return m_Textures; }
    const std::vector<LocalTransformationVariable>& GetTransforms() const { return m_Transforms; }
    const std::vector<PixelShaderVariant>& GetPixelShaders() const { return m_PixelShaders; }
    const std::vector<VertexShaderVariant>& GetVertexShaders() const { return m_VertexShaders; }
    const std::vector<LocalPixelShaderConstant>& GetPixelShaderConstants() const { return m_PixelShaderConstants; }
    const std::vector<LocalVertexShaderConstant>& GetVertexShaderConstants() const { return m_VertexShaderConstants; }

private:
    std::vector<LocalTextureStageState> m_TextureStageStates;
    std::vector<LocalSamplerState> m_SamplerStates;
    std::vector<LocalRenderState> m_RenderStates;
    std::vector<LocalTexture> m_Textures;
    std::vector<LocalTransformationVariable> m_Transforms;
    std::vector<PixelShaderVariant> m_PixelShaders;
    std::vector<VertexShaderVariant> m_VertexShaders;
    std::vector<LocalPixelShaderConstant> m_PixelShaderConstants;
    std::vector<LocalVertexShaderConstant> m_VertexShaderConstants;
    bool m_bDeclarationUsage[DeclarationUsageCount];
};
