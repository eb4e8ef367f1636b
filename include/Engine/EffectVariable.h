// A named, typed value slot of an effect technique. Materials, meshes,
// leaves and the tuning tree write values into it; the passes that share it
// read it when they are applied and send it to the device.
//
// Every value field exists side by side; the type says which one the last
// successful write filled. The first single-value write fixes the type for
// good: a later write of another type is ignored without a message, so a
// variable that two writers disagree about keeps the first writer's value.
// The array writers always retype, and clamp their count to the capacity the
// effect file declared for the shader constant that reads the variable.
//
// Textures and arrays are not owned: the writer keeps them alive, at the
// same address, while passes may be applied with them.
//
// Window thread only.
#pragma once

#include <windows.h>

#include <d3d9.h>
#include <d3dx9.h>

#include <memory>
#include <string>

class Material;

enum EffectVariableType
{
    TVUndefined = 0,  // never written
    TVDWORD = 1,
    TVVector = 2,
    TVMatrix = 3,
    TVTexture = 4,
    TVMatrixArray = 5,
    TVVectorArray = 6
};

class EffectVariable
{
public:
    // All values zero, the matrix the identity, both arrays empty, capacity 0.
    EffectVariable(const std::string& name, const std::string& effectName);

    // Copies every field, the name included; array storage is shared, not
    // copied.
    EffectVariable(const EffectVariable&) = default;
    EffectVariable& operator=(const EffectVariable&) = default;

    // ------------------------------------------------------------------
    // Single values, under the type rule.

    void SetDWORD(DWORD value);
    void SetVector(const D3DXVECTOR4& value);
    void SetMatrix(const D3DXMATRIX& value);
    // Null is a valid texture: the pass then unbinds its stage.
    void SetTexture(IDirect3DBaseTexture9* pTexture);

    // ------------------------------------------------------------------
    // Arrays: the pointer is always taken and the type always set; a count
    // above the capacity is logged and clamped. A vector element is one
    // float4 register, a matrix element four.

    void SetMatrixArray(const D3DXMATRIX* pMatrices, unsigned count);
    void SetVectorArray(const D3DXVECTOR4* pVectors, unsigned count);
    // The element count of the shader constant that reads the variable.
    void SetCapacity(unsigned capacity) { m_nCapacity = capacity; }

    // ------------------------------------------------------------------
    // Readers return the field as stored, whatever the type.

    EffectVariableType GetType() const { return m_Type; }
    DWORD GetDWORD() const { return m_dwValue; }
    const D3DXVECTOR4& GetVector() const { return m_Vector; }
    const D3DXMATRIX& GetMatrix() const { return m_Matrix; }
    IDirect3DBaseTexture9* GetTexture() const { return m_pTexture; }
    const D3DXMATRIX* GetMatrixArray() const { return m_pMatrixArray; }
    unsigned GetMatrixCount() const { return m_nMatrixCount; }
    const D3DXVECTOR4* GetVectorArray() const { return m_pVectorArray; }
    unsigned GetVectorCount() const { return m_nVectorCount; }
    unsigned GetCapacity() const { return m_nCapacity; }
    const std::string& GetName() const { return m_Name; }
    const std::string& GetEffectName() const { return m_EffectName; }
    // Messages name the effect; a technique renames its variables when it
    // learns its effect's name.
    void SetEffectName(const std::string& effectName) { m_EffectName = effectName; }

    // The tuning tree's callback for one vector component of the variable
    // `name` of the material's current technique (registered by
    // Technique::RegisterTuningVariables). Brings the material up to date
    // first; ignores a material without a technique and a name that no pass
    // of it uses (it never creates a variable); writes the vector back under
    // the type rule.
    static void OnTuningChanged(Material* pMaterial, const std::string& name, int component, float value);

private:
    // The type rule: true when a write of `type` may store its value (and
    // the type is then `type`).
    bool TakeType(EffectVariableType type);

    DWORD m_dwValue = 0;
    D3DXVECTOR4 m_Vector;
    D3DXMATRIX m_Matrix;
    IDirect3DBaseTexture9* m_pTexture = nullptr;
    EffectVariableType m_Type = TVUndefined;
    std::string m_Name;
    std::string m_EffectName;
    const D3DXMATRIX* m_pMatrixArray = nullptr;
    unsigned m_nMatrixCount = 0;
    const D3DXVECTOR4* m_pVectorArray = nullptr;
    unsigned m_nVectorCount = 0;
    unsigned m_nCapacity = 0;
};

typedef std::shared_ptr<EffectVariable> EffectVariablePtr;
