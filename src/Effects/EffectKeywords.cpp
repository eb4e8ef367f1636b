/*
 * Translates the names and values written in effect text into the numbers of Direct3D 9 render,
 * texture stage, sampler and transform states and vertex declaration types and usages. Names are
 * looked up case-insensitively in keyword tables built once on first use. A state's value is then
 * read by a per-state kind (boolean, integer, float bits, texture coordinate index or keyword)
 * taken from kind tables keyed by the state number. Every lookup returns 0 on failure and fills
 * expected with what would have been accepted, so a zero result is a failure only when expected
 * was filled. Render state names and kinds both come from the single RenderStateRows list.
 */
#include "EffectKeywords.h"

#include <d3d9.h>

#include <cstdio>
#include <cstring>

namespace
{
// How a state's value text is read; the kind, not the state's name, picks the branch in
// ParseValueByKind.
enum class ValueKind
{
    Boolean,
    Integer,
    Float,
    TexCoordIndex,  // an integer, else a coordinate source name
    Keyword
};

// The table pointer is set for Keyword and TexCoordIndex kinds and null for the rest, whose
// branches never read it.
struct StateKind
{
    ValueKind m_Kind;
    const KeywordTable* m_pTable;  // for Keyword
};

// Keyed by the numeric state, so a number found by name must match a key here for its value to be
// read.
typedef std::map<uint32_t, StateKind> StateKindTable;

// Tables are built on first use; static locals are initialised once, safely
// across threads.
const KeywordTable& TextureOperations()
{
    // Keys are upper case and every lookup upper-cases its text first, so "modulate" finds 4.
    static const KeywordTable table = {
        {"DISABLE", 1}, {"SELECTARG1", 2}, {"SELECTARG2", 3}, {"MODULATE", 4}, {"MODULATE2X", 5},
        {"MODULATE4X", 6}, {"ADD", 7}, {"ADDSIGNED", 8}, {"ADDSIGNED2X", 9}, {"SUBTRACT", 10},
        {"ADDSMOOTH", 11}, {"BLENDDIFFUSEALPHA", 12}, {"BLENDTEXTUREALPHA", 13}, {"BLENDFACTORALPHA", 14},
        {"BLENDTEXTUREALPHAPM", 15}, {"BLENDCURRENTALPHA", 16}, {"PREMODULATE", 17},
        {"MODULATEALPHAADDCOLOR", 18}, {"MODULATECOLORADDALPHA", 19}, {"MODULATEINVALPHAADDCOLOR", 20},
        {"MODULATEINVCOLORADDALPHA", 21}, {"BUMPENVMAP", 22}, {"BUMPENVMAPLUMINANCE", 23},
        {"DOTPRODUCT3", 24}, {"MULTIPLYADD", 25}, {"LERP", 26}};
    return table;
}

const KeywordTable& TextureArguments()
{
    static const KeywordTable table = {{"DIFFUSE", 0}, {"CURRENT", 1}, {"TEXTURE", 2}, {"TFACTOR", 3},
                                       {"SPECULAR", 4}, {"TEMP", 5}, {"SELECTMASK", 15}};
    return table;
}

const KeywordTable& TexCoordSources()
{
    static const KeywordTable table = {{"CAMERASPACENORMAL", 0x10000},
                                       {"CAMERASPACEPOSITION", 0x20000},
                                       {"CAMERASPACEREFLECTIONVECTOR", 0x30000}};
    return table;
}

const KeywordTable& TextureTransformFlags()
{
    // Lookups compare the whole string, so a combined flag is its own key: "count2|projected"
    // finds 258, the sum of COUNT2 and PROJECTED, but "COUNT2 | PROJECTED" with blanks finds
    // nothing.
    static const KeywordTable table = {{"DISABLE", 0}, {"COUNT1", 1}, {"COUNT2", 2}, {"COUNT3", 3},
                                       {"COUNT4", 4}, {"PROJECTED", 256}, {"COUNT1|PROJECTED", 257},
                                       {"COUNT2|PROJECTED", 258}, {"COUNT3|PROJECTED", 259},
                                       {"COUNT4|PROJECTED", 260}};
    return table;
}

const KeywordTable& AddressModes()
{
    static const KeywordTable table = {{"WRAP", 1}, {"MIRROR", 2}, {"CLAMP", 3}, {"BORDER", 4}, {"MIRRORONCE", 5}};
    return table;
}

const KeywordTable& TextureFilters()
{
    static const KeywordTable table = {{"NONE", 0}, {"POINT", 1}, {"LINEAR", 2}, {"ANISOTROPIC", 3}};
    return table;
}

const KeywordTable& DepthBufferModes()
{
    static const KeywordTable table = {{"FALSE", 0}, {"TRUE", 1}, {"USEW", 2}};
    return table;
}

const KeywordTable& FillModes()
{
    static const KeywordTable table = {{"POINT", 1}, {"WIREFRAME", 2}, {"SOLID", 3}};
    return table;
}

const KeywordTable& ShadeModes()
{
    static const KeywordTable table = {{"FLAT", 1}, {"GOURAUD", 2}, {"PHONG", 3}};
    return table;
}

const KeywordTable& BlendFactors()
{
    static const KeywordTable table = {
        {"ZERO", 1}, {"ONE", 2}, {"SRCCOLOR", 3}, {"INVSRCCOLOR", 4}, {"SRCALPHA", 5}, {"INVSRCALPHA", 6},
        {"DESTALPHA", 7}, {"INVDESTALPHA", 8}, {"DESTCOLOR", 9}, {"INVDESTCOLOR", 10}, {"SRCALPHASAT", 11},
        {"BOTHSRCALPHA", 12}, {"BOTHINVSRCALPHA", 13}};
    return table;
}

const KeywordTable& CullModes()
{
    // The same word can carry different numbers in different tables, NONE being 0 for filters and
    // 1 here, so a value is only looked up in its own state's table.
    static const KeywordTable table = {{"NONE", 1}, {"CW", 2}, {"CCW", 3}};
    return table;
}

const KeywordTable& CompareFunctions()
{
    static const KeywordTable table = {{"NEVER", 1}, {"LESS", 2}, {"EQUAL", 3}, {"LESSEQUAL", 4},
                                       {"GREATER", 5}, {"NOTEQUAL", 6}, {"GREATEREQUAL", 7}, {"ALWAYS", 8}};
    return table;
}

const KeywordTable& FogModes()
{
    static const KeywordTable table = {{"NONE", 0}, {"EXP", 1}, {"EXP2", 2}, {"LINEAR", 3}};
    return table;
}

const KeywordTable& StencilOperations()
{
    static const KeywordTable table = {{"KEEP", 1}, {"ZERO", 2}, {"REPLACE", 3}, {"INCRSAT", 4},
                                       {"DECRSAT", 5}, {"INVERT", 6}, {"INCR", 7}, {"DECR", 8}};
    return table;
}

const KeywordTable& MaterialColorSources()
{
    static const KeywordTable table = {{"MATERIAL", 0}, {"COLOR1", 1}, {"COLOR2", 2}};
    return table;
}

const KeywordTable& VertexBlendModes()
{
    // These names start with digits but are still matched as words, because the Keyword kind never
    // tries to read a number.
    static const KeywordTable table = {{"DISABLE", 0}, {"1WEIGHTS", 1}, {"2WEIGHTS", 2},
                                       {"3WEIGHTS", 3}, {"TWEENING", 255}, {"0WEIGHTS", 256}};
    return table;
}

const KeywordTable& PatchEdgeStyles()
{
    static const KeywordTable table = {{"DISCRETE", 0}, {"CONTINUOUS", 1}};
    return table;
}

const KeywordTable& DebugMonitorTokens()
{
    static const KeywordTable table = {{"ENABLE", 0}, {"DISABLE", 1}};
    return table;
}

const KeywordTable& BlendOperations()
{
    static const KeywordTable table = {{"ADD", 1}, {"SUBTRACT", 2}, {"REVSUBTRACT", 3}, {"MIN", 4}, {"MAX", 5}};
    return table;
}

// One row per render state gives both its name and how its value is read, so RenderStateNames and
// RenderStateKinds list the same states.
struct RenderStateRow
{
    const char* m_Name;
    uint32_t m_State;
    ValueKind m_Kind;
    // An accessor rather than a table, null for every kind other than Keyword, called only while
    // the kind table is built.
    const KeywordTable& (*m_Table)();
};

const RenderStateRow* RenderStateRows(size_t& count)
{
    const ValueKind B = ValueKind::Boolean, I = ValueKind::Integer, F = ValueKind::Float, K = ValueKind::Keyword;
    static const RenderStateRow rows[] = {
        {"ZENABLE", D3DRS_ZENABLE, K, DepthBufferModes},
        {"FILLMODE", D3DRS_FILLMODE, K, FillModes},
        {"SHADEMODE", D3DRS_SHADEMODE, K, ShadeModes},
        {"ZWRITEENABLE", D3DRS_ZWRITEENABLE, B, nullptr},
        {"ALPHATESTENABLE", D3DRS_ALPHATESTENABLE, B, nullptr},
        {"LASTPIXEL", D3DRS_LASTPIXEL, B, nullptr},
        {"SRCBLEND", D3DRS_SRCBLEND, K, BlendFactors},
        {"DESTBLEND", D3DRS_DESTBLEND, K, BlendFactors},
        {"CULLMODE", D3DRS_CULLMODE, K, CullModes},
        {"ZFUNC", D3DRS_ZFUNC, K, CompareFunctions},
        {"ALPHAREF", D3DRS_ALPHAREF, I, nullptr},
        {"ALPHAFUNC", D3DRS_ALPHAFUNC, K, CompareFunctions},
        {"DITHERENABLE", D3DRS_DITHERENABLE, B, nullptr},
        {"ALPHABLENDENABLE", D3DRS_ALPHABLENDENABLE, B, nullptr},
        {"FOGENABLE", D3DRS_FOGENABLE, B, nullptr},
        {"SPECULARENABLE", D3DRS_SPECULARENABLE, B, nullptr},
        {"FOGCOLOR", D3DRS_FOGCOLOR, I, nullptr},
        {"FOGTABLEMODE", D3DRS_FOGTABLEMODE, K, FogModes},
        {"FOGSTART", D3DRS_FOGSTART, F, nullptr},
        {"FOGEND", D3DRS_FOGEND, F, nullptr},
        {"FOGDENSITY", D3DRS_FOGDENSITY, F, nullptr},
        {"RANGEFOGENABLE", D3DRS_RANGEFOGENABLE, B, nullptr},
        {"STENCILENABLE", D3DRS_STENCILENABLE, B, nullptr},
        {"STENCILFAIL", D3DRS_STENCILFAIL, K, StencilOperations},
        {"STENCILZFAIL", D3DRS_STENCILZFAIL, K, StencilOperations},
        {"STENCILPASS", D3DRS_STENCILPASS, K, StencilOperations},
        {"STENCILFUNC", D3DRS_STENCILFUNC, K, CompareFunctions},
        {"STENCILREF", D3DRS_STENCILREF, I, nullptr},
        {"STENCILMASK", D3DRS_STENCILMASK, I, nullptr},
        {"STENCILWRITEMASK", D3DRS_STENCILWRITEMASK, I, nullptr},
        {"TEXTUREFACTOR", D3DRS_TEXTUREFACTOR, I, nullptr},
        {"WRAP0", D3DRS_WRAP0, I, nullptr},
        {"WRAP1", D3DRS_WRAP1, I, nullptr},
        {"WRAP2", D3DRS_WRAP2, I, nullptr},
        {"WRAP3", D3DRS_WRAP3, I, nullptr},
        {"WRAP4", D3DRS_WRAP4, I, nullptr},
        {"WRAP5", D3DRS_WRAP5, I, nullptr},
        {"WRAP6", D3DRS_WRAP6, I, nullptr},
        {"WRAP7", D3DRS_WRAP7, I, nullptr},
        {"CLIPPING", D3DRS_CLIPPING, B, nullptr},
        {"LIGHTING", D3DRS_LIGHTING, B, nullptr},
        {"AMBIENT", D3DRS_AMBIENT, I, nullptr},
        {"FOGVERTEXMODE", D3DRS_FOGVERTEXMODE, K, FogModes},
        {"COLORVERTEX", D3DRS_COLORVERTEX, B, nullptr},
        {"LOCALVIEWER", D3DRS_LOCALVIEWER, B, nullptr},
        {"NORMALIZENORMALS", D3DRS_NORMALIZENORMALS, B, nullptr},
        {"DIFFUSEMATERIALSOURCE", D3DRS_DIFFUSEMATERIALSOURCE, K, MaterialColorSources},
        {"SPECULARMATERIALSOURCE", D3DRS_SPECULARMATERIALSOURCE, K, MaterialColorSources},
        {"AMBIENTMATERIALSOURCE", D3DRS_AMBIENTMATERIALSOURCE, K, MaterialColorSources},
        {"EMISSIVEMATERIALSOURCE", D3DRS_EMISSIVEMATERIALSOURCE, K, MaterialColorSources},
        {"VERTEXBLEND", D3DRS_VERTEXBLEND, K, VertexBlendModes},
        {"CLIPPLANEENABLE", D3DRS_CLIPPLANEENABLE, I, nullptr},
        {"POINTSIZE", D3DRS_POINTSIZE, F, nullptr},
        {"POINTSIZEMIN", D3DRS_POINTSIZE_MIN, F, nullptr},
        {"POINTSPRITEENABLE", D3DRS_POINTSPRITEENABLE, B, nullptr},
        {"POINTSCALEENABLE", D3DRS_POINTSCALEENABLE, B, nullptr},
        {"POINTSCALEA", D3DRS_POINTSCALE_A, F, nullptr},
        {"POINTSCALEB", D3DRS_POINTSCALE_B, F, nullptr},
        {"POINTSCALEC", D3DRS_POINTSCALE_C, F, nullptr},
        {"MULTISAMPLEANTIALIAS", D3DRS_MULTISAMPLEANTIALIAS, B, nullptr},
        {"MULTISAMPLEMASK", D3DRS_MULTISAMPLEMASK, I, nullptr},
        {"PATCHEDGESTYLE", D3DRS_PATCHEDGESTYLE, K, PatchEdgeStyles},
        {"DEBUGMONITORTOKEN", D3DRS_DEBUGMONITORTOKEN, K, DebugMonitorTokens},
        {"POINTSIZEMAX", D3DRS_POINTSIZE_MAX, F, nullptr},
        {"INDEXEDVERTEXBLENDENABLE", D3DRS_INDEXEDVERTEXBLENDENABLE, B, nullptr},
        {"COLORWRITEENABLE", D3DRS_COLORWRITEENABLE, I, nullptr},
        {"TWEENFACTOR", D3DRS_TWEENFACTOR, F, nullptr},
        {"BLENDOP", D3DRS_BLENDOP, K, BlendOperations},
        {"DEPTHBIAS", D3DRS_DEPTHBIAS, F, nullptr},
    };
    // The count comes from the array itself, so adding a row needs no other change.
    count = sizeof(rows) / sizeof(rows[0]);
    return rows;
}

const StateKindTable& RenderStateKinds()
{
    // Built once from the rows; the stored pointers refer to the static tables the accessors
    // return, which live for the whole program.
    static const StateKindTable table = [] {
        StateKindTable kinds;
        size_t count = 0;
        const RenderStateRow* rows = RenderStateRows(count);
        // Map assignment lets a later row with the same state number replace an earlier one.
        for (size_t i = 0; i < count; ++i)
            kinds[rows[i].m_State] = {rows[i].m_Kind, rows[i].m_Table ? &rows[i].m_Table() : nullptr};
        return kinds;
    }();
    return table;
}

const StateKindTable& TextureStageStateKinds()
{
    static const StateKindTable table = [] {
        // Kinds shared by several states; each map entry copies the pointer, not the keyword
        // table.
        const StateKind operation = {ValueKind::Keyword, &TextureOperations()};
        const StateKind argument = {ValueKind::Keyword, &TextureArguments()};
        const StateKind number = {ValueKind::Float, nullptr};
        // TEXCOORDINDEX alone reads either a number or a coordinate source name; the bump matrix,
        // scale and offset entries are read as float bits.
        return StateKindTable{
            {D3DTSS_COLOROP, operation},
            {D3DTSS_ALPHAOP, operation},
            {D3DTSS_COLORARG0, argument},
            {D3DTSS_COLORARG1, argument},
            {D3DTSS_COLORARG2, argument},
            {D3DTSS_ALPHAARG0, argument},
            {D3DTSS_ALPHAARG1, argument},
            {D3DTSS_ALPHAARG2, argument},
            {D3DTSS_RESULTARG, argument},
            {D3DTSS_TEXCOORDINDEX, {ValueKind::TexCoordIndex, &TexCoordSources()}},
            {D3DTSS_TEXTURETRANSFORMFLAGS, {ValueKind::Keyword, &TextureTransformFlags()}},
            {D3DTSS_BUMPENVMAT00, number},
            {D3DTSS_BUMPENVMAT01, number},
            {D3DTSS_BUMPENVMAT10, number},
            {D3DTSS_BUMPENVMAT11, number},
            {D3DTSS_BUMPENVLSCALE, number},
            {D3DTSS_BUMPENVLOFFSET, number}};
    }();
    return table;
}

const StateKindTable& SamplerStateKinds()
{
    static const StateKindTable table = [] {
        const StateKind address = {ValueKind::Keyword, &AddressModes()};
        const StateKind filter = {ValueKind::Keyword, &TextureFilters()};
        const StateKind integer = {ValueKind::Integer, nullptr};
        // Address and filter states take keywords, MIPMAPLODBIAS takes float bits and the rest
        // take plain integers.
        return StateKindTable{{D3DSAMP_ADDRESSU, address},      {D3DSAMP_ADDRESSV, address},
                              {D3DSAMP_ADDRESSW, address},      {D3DSAMP_MAGFILTER, filter},
                              {D3DSAMP_MINFILTER, filter},      {D3DSAMP_MIPFILTER, filter},
                              {D3DSAMP_MIPMAPLODBIAS, {ValueKind::Float, nullptr}},
                              {D3DSAMP_BORDERCOLOR, integer},   {D3DSAMP_MAXMIPLEVEL, integer},
                              {D3DSAMP_MAXANISOTROPY, integer}};
    }();
    return table;
}

const KeywordTable& DeclarationTypes()
{
    static const KeywordTable table = {{"FLOAT1", 0}, {"FLOAT2", 1}, {"FLOAT3", 2}, {"FLOAT4", 3},
                                       {"COLOR", 4},  {"UBYTE4", 5}, {"SHORT2", 6}, {"SHORT4", 7}};
    return table;
}

const KeywordTable& DeclarationUsages()
{
    static const KeywordTable table = {{"POSITION", 0}, {"BLENDWEIGHT", 1}, {"BLENDINDICES", 2}, {"NORMAL", 3},
                                       {"TEXCOORD", 5}, {"TANGENT", 6},     {"BINORMAL", 7},     {"COLOR", 10}};
    return table;
}

// The key upper-cased on the stack when it is short (every name is), so that
// a lookup allocates nothing.
uint32_t FindUpperCased(const KeywordTable& table, const std::string& name, std::string& expected)
{
    char buffer[64];
    // Names longer than the buffer take the allocating path; both paths upper-case only a to z, so
    // they find the same entries.
    if (name.size() > sizeof(buffer))
        return FindKeyword(table, ToUpperAscii(name), expected);
    for (size_t i = 0; i < name.size(); ++i)
        buffer[i] = name[i] >= 'a' && name[i] <= 'z' ? static_cast<char>(name[i] - 'a' + 'A') : name[i];
    // The view covers only the converted characters, so the buffer needs no terminator.
    return FindKeyword(table, std::string_view(buffer, name.size()), expected);
}

// Reads the value by its kind; an unknown state has no kind and reads nothing.
uint32_t ParseValueByKind(const StateKindTable& kinds, uint32_t state, const std::string& value,
                          std::string& expected)
{
    const auto it = kinds.find(state);
    if (it == kinds.end())
    {
        expected = "a known state";
        return 0;
    }
    const StateKind& kind = it->second;
    switch (kind.m_Kind)
    {
    case ValueKind::Boolean:
    {
        // Case is ignored, so "true" and "True" both give 1.
        const std::string upper = ToUpperAscii(value);
        if (upper == "TRUE")
            return 1;
        if (upper == "FALSE")
            return 0;
        expected = "TRUE or FALSE";
        return 0;
    }
    case ValueKind::Integer:
    {
        int32_t number = 0;
        // Takes every form ParseIntegerValue accepts; a negative number comes back as its 32-bit
        // pattern, "-1" giving 0xFFFFFFFF.
        if (ParseIntegerValue(value, number))
            return static_cast<uint32_t>(number);
        expected = "dec or hex number";
        return 0;
    }
    case ValueKind::Float:
    {
        uint32_t bits = 0;
        // Float states return the float's bit pattern, not a converted integer, so "0.5" is not
        // cut to 0.
        if (ParseFloatBits(value, bits))
            return bits;
        expected = "float number";
        return 0;
    }
    case ValueKind::TexCoordIndex:
    {
        int32_t number = 0;
        // A number wins over a name, so "1" gives 1 and only non-numeric text reaches the keyword
        // table.
        if (ParseIntegerValue(value, number))
            return static_cast<uint32_t>(number);
        std::string names;
        const uint32_t result = FindUpperCased(*kind.m_pTable, value, names);
        // names is filled only by a failed lookup; a found name such as CAMERASPACENORMAL returns
        // 0x10000 and leaves expected untouched.
        if (!names.empty())
            expected = "Dec or Hex number or " + names;
        return result;
    }
    case ValueKind::Keyword:
        return FindUpperCased(*kind.m_pTable, value, expected);
    }
    // Reached only if a kind outside the listed enumerators were stored.
    return 0;
}


const char* SkipBlanks(const char* p)
{
    // Skips the six C blank characters, so blanks before a number do not stop it being read.
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\v' || *p == '\f')
        ++p;
    return p;
}

int DigitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    // 99 is above every base used, so the digit loop stops at any other character, the terminating
    // null included.
    return 99;
}

// Digits of `base` from `p`, modulo 2^32; false when there is none.
bool ReadDigits(const char*& p, unsigned base, uint32_t& value)
{
    const char* start = p;
    uint32_t result = 0;
    // A digit is taken only below the base, so octal reading of "018" stops at '8' after "01".
    while (DigitValue(*p) < static_cast<int>(base))
    {
        result = result * base + static_cast<uint32_t>(DigitValue(*p));
        ++p;
    }
    // Written even when no digit was read, and then it is 0.
    value = result;
    return p != start;
}
}  // namespace

// On a miss every key of the table is appended to expected, separated by ", ", after whatever it
// already held, and 0 is returned; callers need expected to tell this apart from a key whose value
// is 0, such as DISABLE in TextureTransformFlags.
uint32_t FindKeyword(const KeywordTable& table, std::string_view key, std::string& expected)
{
    const auto it = table.find(key);
    if (it != table.end())
        return it->second;
    bool bFirst = true;
    for (const auto& entry : table)
    {
        if (!bFirst)
            expected += ", ";
        expected += entry.first;
        bFirst = false;
    }
    return 0;
}

// Only ASCII a to z change; every other byte, non-ASCII ones included, is copied as it is.
std::string ToUpperAscii(const std::string& text)
{
    std::string result = text;
    for (char& c : result)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return result;
}

// Upper-cases both sides, so each call builds two new strings.
bool EqualsNoCase(const std::string& a, const char* b)
{
    return ToUpperAscii(a) == ToUpperAscii(b);
}

const KeywordTable& TextureStageStateNames()
{
    // A number found here can be read by ParseTextureStageStateValue only if it equals a D3DTSS_
    // key of TextureStageStateKinds; the same holds for the sampler numbers below and
    // SamplerStateKinds.
    static const KeywordTable table = {
        {"COLOROP", 1},       {"COLORARG1", 2},      {"COLORARG2", 3},       {"ALPHAOP", 4},
        {"ALPHAARG1", 5},     {"ALPHAARG2", 6},      {"BUMPENVMAT00", 7},    {"BUMPENVMAT01", 8},
        {"BUMPENVMAT10", 9},  {"BUMPENVMAT11", 10},  {"TEXCOORDINDEX", 11},  {"BUMPENVLSCALE", 22},
        {"BUMPENVLOFFSET", 23}, {"TEXTURETRANSFORMFLAGS", 24}, {"COLORARG0", 26}, {"ALPHAARG0", 27},
        {"RESULTARG", 28}};
    return table;
}

const KeywordTable& SamplerStateNames()
{
    static const KeywordTable table = {{"ADDRESSU", 1},  {"ADDRESSV", 2},  {"ADDRESSW", 3},      {"BORDERCOLOR", 4},
                                       {"MAGFILTER", 5}, {"MINFILTER", 6}, {"MIPFILTER", 7},     {"MIPMAPLODBIAS", 8},
                                       {"MAXMIPLEVEL", 9}, {"MAXANISOTROPY", 10}};
    return table;
}

const KeywordTable& RenderStateNames()
{
    // Names come from the same rows as RenderStateKinds, so each name listed here has a kind.
    static const KeywordTable table = [] {
        KeywordTable names;
        size_t count = 0;
        const RenderStateRow* rows = RenderStateRows(count);
        // A repeated name would keep the later row's state.
        for (size_t i = 0; i < count; ++i)
            names[rows[i].m_Name] = rows[i].m_State;
        return names;
    }();
    return table;
}

const KeywordTable& TransformStateNames()
{
    static const KeywordTable table = {{"VIEW", 2},      {"PROJECTION", 3}, {"TEXTURE0", 16}, {"TEXTURE1", 17},
                                       {"TEXTURE2", 18}, {"TEXTURE3", 19},  {"TEXTURE4", 20}, {"TEXTURE5", 21},
                                       {"TEXTURE6", 22}, {"TEXTURE7", 23}};
    return table;
}

uint32_t FindTextureStageStateType(const std::string& name, std::string& expected)
{
    return FindUpperCased(TextureStageStateNames(), name, expected);
}

uint32_t FindSamplerStateType(const std::string& name, std::string& expected)
{
    return FindUpperCased(SamplerStateNames(), name, expected);
}

uint32_t FindTransformStateType(const std::string& name, std::string& expected)
{
    return FindUpperCased(TransformStateNames(), name, expected);
}

uint32_t FindRenderStateTypeKeyword(const std::string& name, std::string& expected)
{
    return FindUpperCased(RenderStateNames(), name, expected);
}

uint32_t ParseTextureStageStateValue(uint32_t state, const std::string& value, std::string& expected)
{
    return ParseValueByKind(TextureStageStateKinds(), state, value, expected);
}

uint32_t ParseSamplerStateValue(uint32_t state, const std::string& value, std::string& expected)
{
    return ParseValueByKind(SamplerStateKinds(), state, value, expected);
}

// The value comes before the state here, the reverse of the two Parse functions above.
uint32_t ParseRenderStateValueKeyword(const std::string& value, uint32_t state, std::string& expected)
{
    return ParseValueByKind(RenderStateKinds(), state, value, expected);
}

uint32_t FindDeclarationType(const std::string& name, std::string& expected)
{
    return FindUpperCased(DeclarationTypes(), name, expected);
}

uint32_t FindDeclarationUsage(const std::string& name, std::string& expected)
{
    return FindUpperCased(DeclarationUsages(), name, expected);
}

uint32_t DeclarationTypeSize(uint32_t type)
{
    // Indexed by the DeclarationTypes values: FLOAT3 is 2 and takes 12, and any number past the
    // table gives 0.
    static const uint32_t sizes[] = {4, 8, 12, 16, 4, 4, 4, 8};
    return type < sizeof(sizes) / sizeof(sizes[0]) ? sizes[type] : 0;
}

// Skips leading blanks, takes an optional sign, then reads hex after 0x, octal after a leading 0,
// else decimal, and ignores whatever follows the digits: "010" gives 8, "-0x10" gives -16, "12px"
// gives 12.
bool ParseIntegerValue(const std::string& text, int32_t& value)
{
    const char* p = SkipBlanks(text.c_str());
    bool bNegative = false;
    // The sign is consumed before the base is chosen, so "-010" gives -8.
    if (*p == '+' || *p == '-')
        bNegative = *p++ == '-';
    uint32_t magnitude = 0;
    bool bRead;
    // The 0x form needs a hex digit after the x; otherwise "0x" is read as octal "0" and gives 0.
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && DigitValue(p[2]) < 16)
    {
        p += 2;
        bRead = ReadDigits(p, 16, magnitude);
    }
    else if (p[0] == '0')
        bRead = ReadDigits(p, 8, magnitude);
    else
        bRead = ReadDigits(p, 10, magnitude);
    if (!bRead)
    {
        // The "0x%x" form without the sign.
        const char* q = SkipBlanks(text.c_str());
        if (q[0] != '0' || (q[1] != 'x' && q[1] != 'X'))
            return false;
        q += 2;
        if (!ReadDigits(q, 16, magnitude))
            return false;
        bNegative = false;
    }
    // Negation is done on the unsigned magnitude, where it wraps, and the result is then
    // reinterpreted: magnitude 5 negated is 0xFFFFFFFB, read as -5.
    value = static_cast<int32_t>(bNegative ? 0u - magnitude : magnitude);
    return true;
}

// Decimal only, with the same handling of blanks, sign and trailing text as ParseIntegerValue;
// "0x10" reads as 0 and "-1" as 0xFFFFFFFF.
bool ParseUnsignedValue(const std::string& text, uint32_t& value)
{
    const char* p = SkipBlanks(text.c_str());
    bool bNegative = false;
    if (*p == '+' || *p == '-')
        bNegative = *p++ == '-';
    uint32_t magnitude = 0;
    if (!ReadDigits(p, 10, magnitude))
        return false;
    value = bNegative ? 0u - magnitude : magnitude;
    return true;
}

bool ParseFloatBits(const std::string& text, uint32_t& bits)
{
    float number = 0.0f;
    // sscanf skips leading blanks and stops at the first character that cannot belong to the
    // number, so "2.5f" gives 2.5; only text with no number at all fails.
    if (std::sscanf(text.c_str(), "%f", &number) != 1)
        return false;
    // memcpy moves the bits without breaking aliasing rules; "1.0" gives 0x3F800000.
    std::memcpy(&bits, &number, sizeof(bits));
    return true;
}

bool ParseVariableReference(const std::string& text, std::string& name)
{
    static const char prefix[] = "VARIABLE:";
    const size_t length = sizeof(prefix) - 1;
    // The nine-character prefix is matched case-insensitively, so "variable:Tint" gives the name
    // "Tint" with its case kept.
    if (text.size() < length || ToUpperAscii(text.substr(0, length)) != prefix)
        return false;
    // A bare prefix succeeds with an empty name.
    name = text.substr(length);
    return true;
}
