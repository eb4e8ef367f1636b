/*
 * Reads an effect's XML text with TinyXML into an Effect: its name, its condition textures and its
 * techniques. Each technique is made of passes holding stage, render-state, transform and
 * shader-constant entries. The loader keeps one working technique and one working pass, clears
 * each as it starts, and appends the pass to the technique, and the technique to the effect, only
 * when no Disabled element ends it early. A value that references a variable is bound through the
 * technique with the current pass index; a literal value is parsed according to its state's kind.
 * Problems are collected in m_Messages instead of stopping the read. Stage textures and shader
 * constants also leave entries from which HLSL register declarations are generated.
 */
#include "EffectXmlLoader.h"

#include <tinyxml.h>

#include <cstdio>
#include <initializer_list>

#include "EffectKeywords.h"
#include "EffectXmlText.h"
#include "Utils/XmlLimits.h"


// Only the first child counts, and only when it is text; a leading comment or element gives "".
std::string GetElementText(const TiXmlElement* pElement)
{
    if (!pElement)
        return std::string();
    const TiXmlNode* pChild = pElement->FirstChild();
    const TiXmlText* pText = pChild ? pChild->ToText() : nullptr;
    return pText && pText->Value() ? std::string(pText->Value()) : std::string();
}

// Each "%s" takes the next argument, a "%s" with no argument left emits nothing, and any other
// character, including a lone '%', is copied. Example: ("a %s b %s", {"x"}) gives "a x b ".
std::string ComposeMessage(const char* format, std::initializer_list<std::string> arguments)
{
    std::string result;
    auto argument = arguments.begin();
    for (const char* p = format; *p; ++p)
    {
        if (p[0] == '%' && p[1] == 's')
        {
            if (argument != arguments.end())
                result += *argument++;
            // Steps over the 's' of the "%s".
            ++p;
        }
        else
            result += *p;
    }
    return result;
}

std::string AttributeText(const TiXmlElement* pElement, const char* name)
{
    const char* value = pElement->Attribute(name);
    return value ? std::string(value) : std::string();
}

bool IsElement(const TiXmlElement* pElement, const char* name)
{
    return EqualsNoCase(pElement->ValueStr(), name);
}

EffectXmlLoader::~EffectXmlLoader()
{
    // Each named shader and declaration is released once here.
    for (auto& entry : m_NamedVertexShaders)
    {
        if (entry.second.m_pShader)
            entry.second.m_pShader->Release();
        if (entry.second.m_pDeclaration)
            entry.second.m_pDeclaration->Release();
    }
    for (auto& entry : m_NamedPixelShaders)
        if (entry.second)
            entry.second->Release();
}

bool EffectXmlLoader::ParseEffectText(const char* text, size_t length, Effect* pEffect)
{
    m_pEffect = pEffect;
    // Null text or zero length gives an empty document.
    const std::string source = length && text ? std::string(text, length) : std::string();
    // TinyXML recurses per nesting level: refuse what would exhaust the stack.
    std::string problem;
    if (!CheckXmlLimits(source, &problem))
    {
        // Cleared here because ParseDocument, which otherwise clears the list, is not reached.
        m_Messages.clear();
        AddMessage("Error: effect document not read: " + problem + "\n");
        return false;
    }
    TiXmlDocument document;
    document.Parse(source.c_str(), nullptr, TIXML_DEFAULT_ENCODING);
    // The document is walked even when TinyXML reported an error.
    const bool bFound = ParseDocument(document);
    // What was read before the error is used; the error is said first.
    if (document.Error())
        m_Messages.insert(m_Messages.begin(),
                          ComposeMessage("Error: effect document \"%s\" does not parse: %s at row %s, column %s\n",
                                         {pEffect ? pEffect->GetFileName() : std::string(), document.ErrorDesc(),
                                          std::to_string(document.ErrorRow()), std::to_string(document.ErrorCol())}));
    // True when any top-level Effect element exists, even when m_pEffect is null.
    return bFound;
}

bool EffectXmlLoader::ParseDocument(const TiXmlDocument& document)
{
    // Each call starts a new message list.
    m_Messages.clear();
    bool bFound = false;
    for (const TiXmlElement* pChild = document.FirstChildElement(); pChild; pChild = pChild->NextSiblingElement())
    {
        if (!IsElement(pChild, "Effect"))
            continue;
        bFound = true;
        // With a null effect, only the presence of an Effect element is checked.
        if (m_pEffect)
            ParseEffect(pChild);
    }
    return bFound;
}

void EffectXmlLoader::ParseEffect(const TiXmlElement* pElement)
{
    for (const TiXmlElement* pChild = pElement->FirstChildElement(); pChild; pChild = pChild->NextSiblingElement())
    {
        // A later Name replaces an earlier one, but techniques read before it keep the old effect
        // name they were given.
        if (IsElement(pChild, "Name"))
            m_pEffect->SetName(GetElementText(pChild));
        else if (IsElement(pChild, "Condition"))
            ParseConditionTextures(pChild);
        else if (IsElement(pChild, "Technique"))
            ParseTechnique(pChild);
    }
}

void EffectXmlLoader::ParseConditionTextures(const TiXmlElement* pElement)
{
    if (!pElement || !m_pEffect)
        return;
    for (const TiXmlElement* pChild = pElement->FirstChildElement(); pChild; pChild = pChild->NextSiblingElement())
    {
        if (!IsElement(pChild, "Texture"))
            continue;
        const std::string name = GetElementText(pChild);
        if (!name.empty())
            m_pEffect->AddCondition(name, pChild->Attribute("Type"));
    }
}

void EffectXmlLoader::ParseTechnique(const TiXmlElement* pElement)
{
    // An ErrorShaderLoading raised anywhere inside the technique ends its reading.
    try
    {
        // The next technique clears the working one; nothing needs a copy.
        if (ParseTechniqueChildren(pElement))
            m_pEffect->AddTechnique(std::move(m_Technique));
    }
    catch (const ErrorShaderLoading&)
    {
        // The message is in the list; the technique is left out.
    }
}

bool EffectXmlLoader::ParseTechniqueChildren(const TiXmlElement* pElement)
{
    // Also resets the working technique after it was moved into the effect.
    m_Technique.Clear();
    m_Technique.SetEffectName(m_pEffect->GetName());
    // Counts added passes only, so a disabled pass takes no index and variables bound in it share
    // the next pass's index.
    m_PassIndex = 0;
    for (const TiXmlElement* pChild = pElement->FirstChildElement(); pChild; pChild = pChild->NextSiblingElement())
    {
        if (IsElement(pChild, "Name"))
            m_Technique.SetName(GetElementText(pChild));
        else if (IsElement(pChild, "Pass"))
            ParsePass(pChild);
        else if (IsElement(pChild, "Disabled"))
            return false;
    }
    return true;
}

void EffectXmlLoader::ParsePass(const TiXmlElement* pElement)
{
    // Per-pass state from the previous pass is dropped, and both register counters restart at c0.
    m_Pass.Clear();
    m_VertexHeaderEntries.clear();
    m_PixelHeaderEntries.clear();
    m_SamplerEntries.clear();
    m_NextVertexRegister = 0;
    m_NextPixelRegister = 0;
    // Stage numbers follow the order of the Stage elements, the first being 0.
    uint32_t stage = 0;
    for (const TiXmlElement* pChild = pElement->FirstChildElement(); pChild; pChild = pChild->NextSiblingElement())
    {
        if (IsElement(pChild, "Stage"))
            ParseStage(pChild, stage++);
        else if (IsElement(pChild, "RenderState"))
            ParseRenderState(pChild);
        else if (IsElement(pChild, "Transform"))
            ParseTransform(pChild);
        else if (IsElement(pChild, "VertexShaderConstant"))
            ParseVertexShaderConstant(pChild);
        else if (IsElement(pChild, "PixelShaderConstant"))
            ParsePixelShaderConstant(pChild);
        else if (IsElement(pChild, "VertexShader"))
            ParseVertexShader(pChild);
        else if (IsElement(pChild, "PixelShader"))
            ParsePixelShader(pChild);
        else if (IsElement(pChild, "Disabled"))
            return;
    }
    m_Technique.AddPass(m_Pass);
    ++m_PassIndex;
}

void EffectXmlLoader::ParseStage(const TiXmlElement* pElement, uint32_t stage)
{
    for (const TiXmlElement* pChild = pElement->FirstChildElement(); pChild; pChild = pChild->NextSiblingElement())
    {
        if (IsElement(pChild, "TextureStageState"))
            ParseTextureStageState(pChild, stage);
        else if (IsElement(pChild, "Texture"))
            ParseStageTexture(pChild, stage);
        else if (IsElement(pChild, "SamplerState"))
            ParseSamplerState(pChild, stage);
        else if (IsElement(pChild, "Disabled"))
            return;
    }
}

EffectVariablePtr EffectXmlLoader::BindVariable(const std::string& name, const std::string* componentNames)
{
    // Four empty component names when none are given.
    static const std::string none[4];
    const std::string* names = componentNames ? componentNames : none;
    m_Technique.DeclareVariable(name, static_cast<uint32_t>(m_PassIndex), names[0], names[1], names[2], names[3]);
    return m_Technique.GetVariable(name);
}

// ---- Pass states ----------------------------------------------------------

uint32_t EffectXmlLoader::FindRenderStateType(const std::string& name, std::string& expected)
{
    return FindRenderStateTypeKeyword(name, expected);
}

uint32_t EffectXmlLoader::ParseRenderStateValue(const std::string& value, uint32_t state, std::string& expected)
{
    return ParseRenderStateValueKeyword(value, state, expected);
}

// Texture-stage, sampler and render states are read alike: the state name in
// its table, then a variable reference or a constant of the state's kind.
void EffectXmlLoader::ParseStateElement(const TiXmlElement* pElement, const StateLookup& findState,
                                        const ValueReader& readValue, const StateAdder& addState)
{
    // A missing attribute reads as the empty text, which the lookups reject.
    const std::string state = AttributeText(pElement, "State");
    const std::string value = AttributeText(pElement, "Value");
    std::string expected;
    // Failure is signalled only through `expected`.
    const uint32_t type = findState(state, expected);
    if (!expected.empty())
        return AddMessage(ComposeMessage("Error: Find: %s; expected: %s.", {state, expected}));
    std::string name;
    // A variable reference is tried before constants and is added with the value 0.
    if (ParseVariableReference(value, name))
        return addState(type, 0, BindVariable(name));
    const uint32_t number = readValue(type, value, expected);
    if (!expected.empty())
        return AddMessage(ComposeMessage("Error: Find: %s; expected: %s.", {value, expected}));
    addState(type, number, nullptr);
}

void EffectXmlLoader::ParseTextureStageState(const TiXmlElement* pElement, uint32_t stage)
{
    ParseStateElement(pElement, FindTextureStageStateType, ParseTextureStageStateValue,
                      [&](uint32_t type, uint32_t value, const EffectVariablePtr& pVariable) {
                          m_Pass.AddTextureStageState(stage, static_cast<D3DTEXTURESTAGESTATETYPE>(type), value,
                                                      pVariable);
                      });
}

void EffectXmlLoader::ParseSamplerState(const TiXmlElement* pElement, uint32_t stage)
{
    ParseStateElement(pElement, FindSamplerStateType, ParseSamplerStateValue,
                      [&](uint32_t type, uint32_t value, const EffectVariablePtr& pVariable) {
                          m_Pass.AddSamplerState(stage, static_cast<D3DSAMPLERSTATETYPE>(type), value, pVariable);
                      });
}

void EffectXmlLoader::ParseRenderState(const TiXmlElement* pElement)
{
    ParseStateElement(
        pElement, FindRenderStateType,
        [](uint32_t type, const std::string& value, std::string& expected) {
            return ParseRenderStateValue(value, type, expected);
        },
        [&](uint32_t type, uint32_t value, const EffectVariablePtr& pVariable) {
            m_Pass.AddRenderState(static_cast<D3DRENDERSTATETYPE>(type), value, pVariable);
        });
}

void EffectXmlLoader::ParseStageTexture(const TiXmlElement* pElement, uint32_t stage)
{
    const std::string value = AttributeText(pElement, "Value");
    std::string name;
    // Only variable references are accepted; anything else is a warning and adds nothing.
    if (!ParseVariableReference(value, name))
        return AddMessage(ComposeMessage("Warning: Texture value is not a variable(\"%s\").", {value}));
    m_Pass.AddTexture(stage, BindVariable(name));
    // Recorded so the pixel shader header declares a sampler at this stage's register.
    m_SamplerEntries.push_back({stage, name});
}

void EffectXmlLoader::ParseTransform(const TiXmlElement* pElement)
{
    const std::string state = AttributeText(pElement, "State");
    const std::string value = AttributeText(pElement, "Value");
    std::string expected;
    const uint32_t type = FindTransformStateType(state, expected);
    if (!expected.empty())
        return AddMessage(ComposeMessage("Error: Find %s; Expected: %s\n", {state, expected}));
    std::string name;
    // A transform needs a variable; a constant value is refused.
    if (!ParseVariableReference(value, name))
        return AddMessage("Transformation value must be variable\n");
    m_Pass.AddTransform(static_cast<D3DTRANSFORMSTATETYPE>(type), BindVariable(name));
}

// ---- Shader constants and register headers --------------------------------

namespace
{
struct ConstantTypeRow
{
    const char* m_Name;
    ShaderConstantType m_Code;
    uint32_t m_RegistersPerElement;
    const char* m_HlslType;
};

// Registers per element: a float4x4 takes four float4 registers, while MatrixArray4x3 counts its
// elements in rows of one register, three per matrix.
const ConstantTypeRow ConstantTypes[] = {
    {"Float4", ShaderConstantType::Float4, 1, "float4"},
    {"Matrix", ShaderConstantType::Matrix, 4, "float4x4"},
    {"MatrixArray", ShaderConstantType::MatrixArray, 4, "float4x4"},
    {"MatrixArray4x3", ShaderConstantType::MatrixArray4x3, 1, "float4x3"},
    {"Float4Array", ShaderConstantType::Float4Array, 1, "float4"},
};

const ConstantTypeRow* FindConstantType(const std::string& text)
{
    // The first row whose name matches wins.
    for (const ConstantTypeRow& row : ConstantTypes)
        if (EqualsNoCase(text, row.m_Name))
            return &row;
    return nullptr;
}

// A decimal element count; a sign, no digits or more than 32 bits fail.
bool ParseArraySize(const std::string& text, uint32_t& count)
{
    size_t i = 0;
    // Leading spaces and tabs are skipped and one '+' is allowed; a '-' leaves no digits and
    // fails.
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    if (i < text.size() && text[i] == '+')
        ++i;
    uint64_t value = 0;
    const size_t start = i;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
    {
        value = value * 10 + static_cast<uint64_t>(text[i] - '0');
        // Checked after every digit: 4294967295 passes and 4294967296 fails. Text after the digits
        // is ignored, so "12abc" gives 12.
        if (value > 0xFFFFFFFFull)
            return false;
    }
    if (i == start)
        return false;
    count = static_cast<uint32_t>(value);
    return true;
}

void AppendHeaderLine(std::string& header, const ShaderHeaderEntry& entry)
{
    const ConstantTypeRow* pRow = FindConstantType(entry.m_Type);
    const char* hlslType = pRow ? pRow->m_HlslType : "";
    uint32_t length = 1;
    // m_Count holds rows for this type, so dividing by 3 gives the matrices. Example: ArraySize 5
    // is stored as 15 rows and declared as float4x3 name[5].
    if (pRow && pRow->m_Code == ShaderConstantType::MatrixArray4x3)
        length = entry.m_Count / 3;
    else if (pRow && (pRow->m_Code == ShaderConstantType::MatrixArray || pRow->m_Code == ShaderConstantType::Float4Array))
        length = entry.m_Count;
    header += hlslType;
    header += ' ';
    header += entry.m_VariableName;
    // A length of 1 declares a single value, not a one-element array.
    if (length > 1)
        header += "[" + std::to_string(length) + "]";
    // Example: a Matrix named World at register 8 gives "float4x4 World : register(c8);".
    header += " : register(c" + std::to_string(entry.m_Register) + ");\n";
}
}  // namespace

ShaderConstantType ParseConstantType(const std::string& text, std::string& expected)
{
    if (const ConstantTypeRow* pRow = FindConstantType(text))
        return pRow->m_Code;
    expected = "\"Matrix\", \"Float4\", \"MatrixArray\", \"MatrixArray4x3\" or \"Float4Array\"";
    // Float4 comes back on failure, so callers must test `expected`.
    return ShaderConstantType::Float4;
}

bool ParseVectorValue(const std::string& text, EffectVariable& variable)
{
    D3DXVECTOR4 vector;
    // Needs the parentheses and commas as written, e.g. "(1, 2, 3, 4)"; a space in the format
    // matches any run of whitespace.
    if (std::sscanf(text.c_str(), "(%f, %f, %f, %f)", &vector.x, &vector.y, &vector.z, &vector.w) != 4)
        return false;
    variable.SetVector(vector);
    return true;
}

void EffectXmlLoader::ParseShaderConstant(const TiXmlElement* pElement, bool bPixel)
{
    const char* kind = bPixel ? "PixelShaderConstant" : "VertexShaderConstant";
    const char* registerText = pElement->Attribute("Register");
    const std::string typeText = AttributeText(pElement, "Type");
    const std::string value = AttributeText(pElement, "Value");
    const char* arraySizeText = pElement->Attribute("ArraySize");

    std::string expected;
    const ShaderConstantType type = ParseConstantType(typeText, expected);
    if (!expected.empty())
        return AddMessage(ComposeMessage("Error in %s->Type: Find %s; Expected %s\n", {kind, typeText, expected}));

    // A constant without a Register attribute follows the previous one of its shader kind in this
    // pass.
    int32_t& counter = bPixel ? m_NextPixelRegister : m_NextVertexRegister;
    int32_t firstRegister = counter;
    if (registerText)
    {
        // An unreadable register becomes -1; this is reported below, after the counter has been
        // moved.
        if (!ParseIntegerValue(registerText, firstRegister))
            firstRegister = -1;
        counter = firstRegister;
    }

    uint32_t count = 1;
    if (arraySizeText && !ParseArraySize(arraySizeText, count))
        return AddMessage(ComposeMessage("Error in %s->ArraySize: Find %s; Expected Integer\n", {kind, arraySizeText}));
    // Not null here, since ParseConstantType just accepted the same text.
    const ConstantTypeRow* pRow = FindConstantType(typeText);
    uint64_t elements = count;
    // Example: MatrixArray4x3 with ArraySize 10 gives 30 rows and 30 registers; MatrixArray with
    // ArraySize 10 gives 10 elements and 40 registers.
    if (type == ShaderConstantType::MatrixArray4x3)
        elements *= 3;
    // An array larger than the device's constant registers could never be
    // set, and its variable would allocate that many elements every frame.
    const uint64_t registers = elements * pRow->m_RegistersPerElement;
    const uint32_t available = bPixel ? MaxPixelShaderConstants : MaxVertexShaderConstants;
    if (registers > available)
        return AddMessage(ComposeMessage("Error in %s->ArraySize: Find %s; Expected at most %s registers\n",
                                         {kind, arraySizeText ? arraySizeText : "", std::to_string(available)}));
    // Computed wide: a register in the billions must not overflow the counter.
    const int64_t end = static_cast<int64_t>(firstRegister) + static_cast<int64_t>(registers);
    if (end > INT32_MAX)
        return AddMessage(ComposeMessage("Error in %s->ArraySize: Find %s; Expected Integer\n",
                                         {kind, arraySizeText ? arraySizeText : ""}));
    // A negative register must not send the constants after it below c0.
    counter = static_cast<int32_t>(end < 0 ? 0 : end);

    if (firstRegister < 0)
        return AddMessage(ComposeMessage("Error in %s->Register: Find %s; Expected Integer\n",
                                         {kind, registerText ? registerText : ""}));

    std::string name;
    if (ParseVariableReference(value, name))
    {
        std::string components[4];
        if (const char* params = pElement->Attribute("Params"))
            components[0] = components[1] = components[2] = components[3] = params;
        static const char* const componentAttributes[4] = {"ParamX", "ParamY", "ParamZ", "ParamW"};
        for (int i = 0; i < 4; ++i)
            if (const char* param = pElement->Attribute(componentAttributes[i]))
                components[i] = param;
        EffectVariablePtr pVariable = BindVariable(name, components);
        // The capacity is in elements (rows for 4x3), the unit the array setters clamp their
        // counts to.
        pVariable->SetCapacity(static_cast<unsigned>(elements));
        if (type == ShaderConstantType::MatrixArray)
            pVariable->SetMatrixArray(nullptr, 0);
        else if (type == ShaderConstantType::MatrixArray4x3 || type == ShaderConstantType::Float4Array)
            pVariable->SetVectorArray(nullptr, 0);
        if (bPixel)
            m_Pass.AddPixelShaderConstant(firstRegister, type, static_cast<uint32_t>(elements), pVariable);
        else
            m_Pass.AddVertexShaderConstant(firstRegister, type, static_cast<uint32_t>(elements), pVariable);
        (bPixel ? m_PixelHeaderEntries : m_VertexHeaderEntries)
            .push_back({static_cast<uint32_t>(firstRegister), typeText, name, static_cast<uint32_t>(elements)});
        return;
    }
    // An unnamed local variable that only carries the literal vector to the pass.
    EffectVariable literal{std::string(), std::string()};
    if (ParseVectorValue(value, literal))
    {
        if (bPixel)
            m_Pass.AddLocalPixelShaderConstant(firstRegister, type, literal);
        else
            m_Pass.AddLocalVertexShaderConstant(firstRegister, type, literal);
        return;
    }
    AddMessage(ComposeMessage("Error in %s->Value: Find %s; Expected variable or vector\n", {kind, value}));
}

std::string EffectXmlLoader::BuildVertexShaderHeader(const std::string& code) const
{
    std::string header;
    for (const ShaderHeaderEntry& entry : m_VertexHeaderEntries)
        AppendHeaderLine(header, entry);
    // The declarations come straight before the code, with no blank line between them.
    return header + code;
}

std::string EffectXmlLoader::BuildPixelShaderHeader(const std::string& code) const
{
    std::string header;
    // Samplers come first, then a blank line, then the constants and another blank line before the
    // code.
    for (const SamplerHeaderEntry& entry : m_SamplerEntries)
        header += "sampler " + entry.m_VariableName + " : register(s" + std::to_string(entry.m_Stage) + ");\n";
    header += "\n";
    for (const ShaderHeaderEntry& entry : m_PixelHeaderEntries)
        AppendHeaderLine(header, entry);
    header += "\n";
    return header + code;
}
