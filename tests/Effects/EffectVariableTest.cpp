/*
 * Tests EffectVariable, a named value of one effect that holds a single value or a vector or
 * matrix array. A fresh variable is undefined, with an identity matrix and empty fields. The first
 * single-value write fixes the type, and later writes of another type are dropped without a log
 * line. Array writes retype the variable and clamp the count to SetCapacity, logging one error
 * when over. Copy assignment copies every field, names included, and shares the array pointers.
 * Table rows drive the loops, each under a SCOPED_TRACE.
 */
#include <d3dx9.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "EffectsTestSupport.h"
#include "Engine/EffectVariable.h"
#include "TestSupport/GTest.h"
#include "TestSupport/LogCapture.h"

using EffectsTest::Numbered;

namespace
{
// Compares bytes: values are only stored and read back, never computed, so exact equality is
// expected.
bool SameMatrix(const D3DXMATRIX& a, const D3DXMATRIX& b)
{
    return memcmp(&a, &b, sizeof(a)) == 0;
}

D3DXMATRIX Identity()
{
    D3DXMATRIX m;
    D3DXMatrixIdentity(&m);
    return m;
}

// Gives a distinct pointer per n that is compared only by address; n=0 gives null.
IDirect3DBaseTexture9* FakeTexture(uintptr_t n)
{
    // Never dereferenced: the variable does not own or touch its texture.
    return reinterpret_cast<IDirect3DBaseTexture9*>(n * 16);
}

// One single-value writer: what it writes, and whether a variable holds it.
struct TWriter
{
    const char* name;
    EffectVariableType type;
    // Writes a value derived from n, e.g. SetDWORD with n=2 stores 102.
    std::function<void(EffectVariable&, int)> write;
    // Checks for exactly the value `write` stored for the same n, so writes with n=1 and n=2 are
    // told apart.
    std::function<bool(const EffectVariable&, int)> holds;
};

// One writer per single-value type: DWORD, vector, matrix and texture.
const TWriter s_Writers[] = {
    {"SetDWORD", TVDWORD, [](EffectVariable& v, int n) { v.SetDWORD(100 + n); },
     [](const EffectVariable& v, int n) { return v.GetDWORD() == DWORD(100 + n); }},
    {"SetVector", TVVector, [](EffectVariable& v, int n) { v.SetVector(D3DXVECTOR4(float(n), 2, 3, 4)); },
     [](const EffectVariable& v, int n) { return v.GetVector() == D3DXVECTOR4(float(n), 2, 3, 4); }},
    {"SetMatrix", TVMatrix, [](EffectVariable& v, int n) { v.SetMatrix(Numbered(float(n))); },
     [](const EffectVariable& v, int n) { return SameMatrix(v.GetMatrix(), Numbered(float(n))); }},
    {"SetTexture", TVTexture, [](EffectVariable& v, int n) { v.SetTexture(FakeTexture(n)); },
     [](const EffectVariable& v, int n) { return v.GetTexture() == FakeTexture(n); }},
};
}  // namespace

TEST(EffectVariableTest, AFreshVariableIsUndefinedWithAnIdentityMatrix)
{
    const EffectVariable variable("LeafColor", "Leaves");
    EXPECT_EQ(variable.GetType(), TVUndefined);
    EXPECT_TRUE(SameMatrix(variable.GetMatrix(), Identity()));
    EXPECT_EQ(variable.GetDWORD(), 0u);
    EXPECT_EQ(variable.GetVector(), D3DXVECTOR4(0, 0, 0, 0));
    EXPECT_EQ(variable.GetTexture(), nullptr);
    EXPECT_EQ(variable.GetMatrixArray(), nullptr);
    EXPECT_EQ(variable.GetMatrixCount(), 0u);
    EXPECT_EQ(variable.GetVectorArray(), nullptr);
    EXPECT_EQ(variable.GetVectorCount(), 0u);
    EXPECT_EQ(variable.GetCapacity(), 0u);
    EXPECT_EQ(variable.GetName(), "LeafColor");
    EXPECT_EQ(variable.GetEffectName(), "Leaves");
}

// Every pair of single-value writers on a fresh variable: the first fixes the
// type; the second is stored only when it is of the same type, and otherwise
// leaves value and type alone.
TEST(EffectVariableTest, TheFirstWriteFixesTheType)
{
    // 16 pairs, each writer also paired with itself.
    for (const TWriter& first : s_Writers)
    {
        for (const TWriter& second : s_Writers)
        {
            SCOPED_TRACE(std::string(first.name) + " then " + second.name);
            // The capture covers the whole pair, so the refused second write is checked to log
            // nothing.
            CLogCapture log;
            EffectVariable variable("V", "E");
            first.write(variable, 1);
            EXPECT_EQ(variable.GetType(), first.type);
            EXPECT_TRUE(first.holds(variable, 1));
            second.write(variable, 2);
            EXPECT_EQ(variable.GetType(), first.type);
            // The same writer twice: the second value replaces the first.
            if (&first == &second)
            {
                EXPECT_TRUE(first.holds(variable, 2));
            }
            else
            {
                EXPECT_TRUE(first.holds(variable, 1));
                // A writer of another type must not reach its own field either. For example,
                // SetDWORD after SetVector leaves GetDWORD at 0, not 102.
                EXPECT_FALSE(second.holds(variable, 2)) << "a write of another type reached its field";
            }
            EXPECT_EQ(log.GetText(), "") << "a refused write is not reported";
        }
    }
}

// Even a null pointer fixes the type as TVTexture, so a later non-null SetTexture is accepted.
TEST(EffectVariableTest, ANullTextureIsATextureValue)
{
    EffectVariable variable("Map", "E");
    variable.SetTexture(nullptr);
    EXPECT_EQ(variable.GetType(), TVTexture);
    variable.SetTexture(FakeTexture(3));
    EXPECT_EQ(variable.GetTexture(), FakeTexture(3));
}

namespace
{
struct TArrayCase
{
    const char* name;
    bool matrices;
    unsigned capacity;
    unsigned count;
    const char* message;  // null: nothing logged
    // The count the variable reports after the write.
    unsigned stored;
};

// Over capacity logs one error naming count, capacity, effect and variable, and stores the
// capacity as the count. At or below capacity stores the count. A count of 0 into capacity 0 logs
// nothing.
const TArrayCase s_ArrayCases[] = {
    {"vectors over capacity", false, 64, 70,
     "Error: constant float4 vector array too big (70 > 64) [Birches: LeafColors]", 64},
    {"vectors at capacity", false, 64, 64, nullptr, 64},
    {"vectors below capacity", false, 64, 3, nullptr, 3},
    {"vectors into capacity 0", false, 0, 1,
     "Error: constant float4 vector array too big (1 > 0) [Birches: LeafColors]", 0},
    {"no vectors into capacity 0", false, 0, 0, nullptr, 0},
    {"matrices over capacity", true, 4, 5,
     "Error: constant float4x4 matrix array too big (5 > 4) [Birches: LeafColors]", 4},
    {"matrices at capacity", true, 4, 4, nullptr, 4},
    {"a matrix into capacity 0", true, 0, 1,
     "Error: constant float4x4 matrix array too big (1 > 0) [Birches: LeafColors]", 0},
};
}  // namespace

TEST(EffectVariableTest, ArrayWritesAreClampedToTheCapacity)
{
    // Sized for the largest counts (5 matrices, 70 vectors). All zero, since only pointers and
    // counts are checked.
    static const D3DXMATRIX s_Matrices[8] = {};
    static const D3DXVECTOR4 s_Vectors[80] = {};
    for (const TArrayCase& c : s_ArrayCases)
    {
        SCOPED_TRACE(c.name);
        EffectVariable variable("LeafColors", "Birches");
        // Capacity is set before the capture starts, so only the array write's output is checked.
        variable.SetCapacity(c.capacity);
        CLogCapture log;
        if (c.matrices)
        {
            variable.SetMatrixArray(s_Matrices, c.count);
            EXPECT_EQ(variable.GetType(), TVMatrixArray);
            // Only the count is clamped: 70 vectors into capacity 64 keep s_Vectors with count 64.
            EXPECT_EQ(variable.GetMatrixArray(), s_Matrices) << "the pointer is kept also when too big";
            EXPECT_EQ(variable.GetMatrixCount(), c.stored);
        }
        else
        {
            variable.SetVectorArray(s_Vectors, c.count);
            EXPECT_EQ(variable.GetType(), TVVectorArray);
            EXPECT_EQ(variable.GetVectorArray(), s_Vectors) << "the pointer is kept also when too big";
            EXPECT_EQ(variable.GetVectorCount(), c.stored);
        }
        if (c.message)
        {
            EXPECT_EQ(log.GetLines(), std::vector<std::string>{c.message});
        }
        else
        {
            EXPECT_EQ(log.GetText(), "");
        }
    }
}

TEST(EffectVariableTest, ArrayWritesRetypeAndKeepTheOtherFields)
{
    static const D3DXMATRIX s_Matrices[2] = {};
    static const D3DXVECTOR4 s_Vectors[3] = {};
    EffectVariable variable("Bones", "Skin");
    variable.SetCapacity(8);
    // SetMatrix fixes the type as TVMatrix, yet the array writes below still change it.
    variable.SetMatrix(Numbered(5));

    variable.SetVectorArray(s_Vectors, 3);
    EXPECT_EQ(variable.GetType(), TVVectorArray);
    EXPECT_TRUE(SameMatrix(variable.GetMatrix(), Numbered(5))) << "the matrix field keeps its value";

    variable.SetMatrixArray(s_Matrices, 2);
    EXPECT_EQ(variable.GetType(), TVMatrixArray);
    EXPECT_EQ(variable.GetVectorArray(), s_Vectors) << "the vector slot is separate";
    EXPECT_EQ(variable.GetVectorCount(), 3u);

    // A second vector write replaces the vector pointer and count with s_Vectors+1 and 2, leaving
    // the matrix slot unchanged.
    variable.SetVectorArray(s_Vectors + 1, 2);
    EXPECT_EQ(variable.GetType(), TVVectorArray);
    EXPECT_EQ(variable.GetMatrixArray(), s_Matrices) << "the matrix slot is separate";
    EXPECT_EQ(variable.GetMatrixCount(), 2u);

    // An array type is a type like any other for the single writers.
    variable.SetDWORD(7);
    // SetDWORD on a TVVectorArray variable is refused: the type stays, and the DWORD keeps its
    // fresh value 0.
    EXPECT_EQ(variable.GetType(), TVVectorArray);
    EXPECT_EQ(variable.GetDWORD(), 0u);
}

TEST(EffectVariableTest, CopyAssignmentCopiesEveryFieldAndSharesTheArrays)
{
    static const D3DXMATRIX s_Matrices[2] = {};
    static const D3DXVECTOR4 s_Vectors[3] = {};
    EffectVariable source("Wind", "Grass");
    source.SetCapacity(3);
    source.SetMatrixArray(s_Matrices, 2);
    source.SetVectorArray(s_Vectors, 3);

    EffectVariable copy("Other", "Elsewhere");
    copy.SetDWORD(9);
    // The copy's earlier DWORD 9 and names are overwritten. The arrays are shared, not duplicated,
    // since the copy reports the same pointers.
    copy = source;
    EXPECT_EQ(copy.GetName(), "Wind");
    EXPECT_EQ(copy.GetEffectName(), "Grass");
    EXPECT_EQ(copy.GetType(), TVVectorArray);
    EXPECT_EQ(copy.GetDWORD(), 0u);
    EXPECT_EQ(copy.GetCapacity(), 3u);
    EXPECT_EQ(copy.GetMatrixArray(), s_Matrices);
    EXPECT_EQ(copy.GetMatrixCount(), 2u);
    EXPECT_EQ(copy.GetVectorArray(), s_Vectors);
    EXPECT_EQ(copy.GetVectorCount(), 3u);

    // The names are independent after the copy: renaming the copy leaves the source's name alone.
    copy.SetEffectName("Reeds");
    EXPECT_EQ(source.GetEffectName(), "Grass");
}
