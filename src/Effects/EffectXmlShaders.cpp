// The shader elements of an effect pass: declarations, Match, Code (shader
// assembly or HLSL behind the register header), Link, and the compile report.
#include <d3dx9.h>
#include <tinyxml.h>

#include <algorithm>
#include <climits>

#include "EffectKeywords.h"
#include "EffectXmlLoader.h"
#include "EffectXmlText.h"
#include "Graphics/DXError.h"
#include "Graphics/StateManager.h"

namespace
{
// Nulling the pointer after Release makes a repeated call, or a call on a null pointer, do
// nothing; the named-shader tables rely on this when they release an entry that operator[] has
// just created empty.
template <class T>
void ReleaseObject(T*& pObject)
{
    if (pObject)
        pObject->Release();
    pObject = nullptr;
}

// Splits at every single separator character, so adjacent separators give empty entries: "a\r\nb"
// with "\n\r" gives "a", "", "b". Empty text gives one empty line, so entry N-1 of a text split at
// "\n" alone is its line N.
std::vector<std::string> SplitLines(const std::string& text, const char* separators)
{
    std::vector<std::string> lines;
    size_t start = 0;
    for (;;)
    {
        const size_t end = text.find_first_of(separators, start);
        lines.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return lines;
}

// Decimal digits at `i`; `bFits` false when the number does not fit an int.
bool ReadNumber(const std::string& line, size_t& i, long long& value, bool& bFits)
{
    const size_t start = i;
    value = 0;
    for (; i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i)
    {
        // Digits past INT_MAX are still consumed but no longer added, so the value stays below ten
        // times INT_MAX and cannot overflow long long; `bFits` is only ever cleared, so the caller
        // starts it true.
        if (value <= INT_MAX)
            value = value * 10 + (line[i] - '0');
    }
    if (value > INT_MAX)
        bFits = false;
    return i > start;
}

// The line as a whole matches ".*\((\d+),(\d+)\):.*": the last "(" from which
// "digits,digits):" follows, as the greedy lead takes the longest text. Done by
// hand, since the library's matcher recurses once per character.
bool MatchErrorLine(const std::string& line, long long& lineNumber, long long& column, bool& bFits)
{
    for (size_t open = line.rfind('('); open != std::string::npos; open = open ? line.rfind('(', open - 1) : std::string::npos)
    {
        size_t i = open + 1;
        // Reset for each candidate, so an overflowing number in a rejected candidate does not mark
        // the accepted one as unfit.
        bool bFitsHere = true;
        if (!ReadNumber(line, i, lineNumber, bFitsHere) || i >= line.size() || line[i] != ',')
            continue;
        ++i;
        if (!ReadNumber(line, i, column, bFitsHere) || line.compare(i, 2, "):") != 0)
            continue;
        bFits = bFitsHere;
        return true;
    }
    return false;
}

// Searches the whole text without regard to case, so a warning that merely contains the word
// "error" also counts as a failure report.
bool ReportsError(const std::string& text)
{
    const std::string upper = ToUpperAscii(text);
    return upper.find("ERROR") != std::string::npos || upper.find("ABORT") != std::string::npos;
}

IDirect3DDevice9* EffectDevice()
{
    return CStateManager::Instance()->GetDevice();
}

// Longest caret line: a column far past its source line is the compiler's
// nonsense, not a reason to write a megabyte of blanks.
const long long MaxCaretColumn = 1024;
}  // namespace

// Works on the text actually compiled (for HLSL, the register header plus the code), so compiler
// line numbers index `source` directly. Error lines that do not match are dropped from the report.
std::string FormatShaderCompileErrors(const std::string& source, const std::string& errors)
{
    const std::vector<std::string> sourceLines = SplitLines(source, "\n");
    std::string report;
    bool bMatched = false;
    for (const std::string& line : SplitLines(errors, "\n\r"))
    {
        long long lineNumber = 0, column = 0;
        bool bFits = true;
        if (!MatchErrorLine(line, lineNumber, column, bFits))
            continue;
        bMatched = true;
        report += line + "\n";
        // A matched line whose number is 0, past the last source line or too large for an int
        // keeps only the error line, with no source line or caret.
        if (!bFits || lineNumber < 1 || lineNumber > static_cast<long long>(sourceLines.size()))
            continue;
        std::string sourceLine = sourceLines[static_cast<size_t>(lineNumber - 1)];
        while (!sourceLine.empty() && sourceLine.back() == '\r')
            sourceLine.pop_back();
        report += sourceLine + "\n";
        // Columns up to the source line's length are always honoured; beyond that the caret stops
        // at 1024 blanks. Column 5 gives five blanks and "^"; column 5000 on a 40-character line
        // gives 1024 blanks.
        const long long bound = std::max<long long>(MaxCaretColumn, static_cast<long long>(sourceLine.size()));
        report += std::string(static_cast<size_t>(std::min(column, bound)), ' ') + "^\n";
    }
    // A report in another form (Wine's "<anonymous>:line:col: ...") is kept whole.
    return bMatched ? report : errors;
}

// Children run in document order against shared loader state, so a Declaration or Match affects
// only Code elements after it. The declaration is not reset here, so a Code with no Declaration of
// its own uses the one read last by any earlier element.
void EffectXmlLoader::ParseVertexShader(const TiXmlElement* pElement)
{
    // Match state and name belong to one shader element; without this reset, a Match from an
    // earlier element would select this element's shader.
    m_MatchVariable.clear();
    m_MatchValue = 0;
    m_MatchDefault = -1;
    m_ShaderName = AttributeText(pElement, "Name");
    for (const TiXmlElement* pChild = pElement->FirstChildElement(); pChild; pChild = pChild->NextSiblingElement())
    {
        if (IsElement(pChild, "Declaration"))
            ParseDeclaration(pChild);
        else if (IsElement(pChild, "Code"))
            CompileVertexShader(pChild);
        else if (IsElement(pChild, "Match"))
            ParseMatch(pChild);
    }
    // The Link is handled after the children, so a linked shader takes this element's Match, and
    // only names created earlier in the document are found.
    const char* link = pElement->Attribute("Link");
    if (!link)
        return;
    const auto it = m_NamedVertexShaders.find(link);
    if (it == m_NamedVertexShaders.end())
        return AddMessage(ComposeMessage("Can't find link to vertex shader %s\n", {link}));
    const EffectVariablePtr pMatch = MatchVariable();
    m_Pass.AddVertexShader(it->second.m_pShader, it->second.m_pDeclaration, pMatch ? m_MatchValue : 0, pMatch);
    m_Pass.SetDeclarationUsage(it->second.m_Semantics);
}

void EffectXmlLoader::ParsePixelShader(const TiXmlElement* pElement)
{
    m_MatchVariable.clear();
    m_MatchValue = 0;
    m_MatchDefault = -1;
    m_ShaderName = AttributeText(pElement, "Name");
    for (const TiXmlElement* pChild = pElement->FirstChildElement(); pChild; pChild = pChild->NextSiblingElement())
    {
        if (IsElement(pChild, "Code"))
            CompilePixelShader(pChild);
        else if (IsElement(pChild, "Match"))
            ParseMatch(pChild);
    }
    const char* link = pElement->Attribute("Link");
    if (!link)
        return;
    const auto it = m_NamedPixelShaders.find(link);
    if (it == m_NamedPixelShaders.end())
        return AddMessage(ComposeMessage("Can't find link to pixel shader %s\n", {link}));
    const EffectVariablePtr pMatch = MatchVariable();
    m_Pass.AddPixelShader(it->second, pMatch ? m_MatchValue : 0, pMatch);
}

// The variable name is stored before Equal is checked, so a bad Equal still leaves matching on
// that variable with the value already held (0 after the element's reset). A missing or unreadable
// Default becomes -1, which MatchVariable treats as no default.
void EffectXmlLoader::ParseMatch(const TiXmlElement* pElement)
{
    std::string name;
    if (!ParseVariableReference(AttributeText(pElement, "Value"), name))
        return AddMessage("Expected variable in 'Value' attribute\n");
    m_MatchVariable = name;
    const char* equal = pElement->Attribute("Equal");
    uint32_t value = 0;
    if (!equal || !ParseUnsignedValue(equal, value))
        return AddMessage("Expected integer in 'Equal' attribute\n");
    m_MatchValue = value;
    const char* defaultText = pElement->Attribute("Default");
    int32_t defaultValue = -1;
    if (!defaultText || !ParseIntegerValue(defaultText, defaultValue))
        defaultValue = -1;
    m_MatchDefault = defaultValue;
}

// Called at the moment a shader is added, so each call binds the variable for the current pass.
// Null means there was no Match, and callers then pass the value 0.
EffectVariablePtr EffectXmlLoader::MatchVariable()
{
    if (m_MatchVariable.empty())
        return nullptr;
    EffectVariablePtr pVariable = BindVariable(m_MatchVariable);
    // A variable of another type keeps its value (SetDWORD ignores it).
    if (m_MatchDefault >= 0)
        pVariable->SetDWORD(static_cast<DWORD>(m_MatchDefault));
    return pVariable;
}

// Stream numbers, usage indices and semantics restart for each Declaration. Usage indices run
// across all of its streams, so two registers with the same semantics in different streams get
// indices 0 and 1.
void EffectXmlLoader::ParseDeclaration(const TiXmlElement* pElement)
{
    m_StreamIndex = 0;
    m_DeclarationElements.clear();
    m_DeclarationSemantics.clear();
    m_UsageCounters.clear();
    for (const TiXmlElement* pChild = pElement->FirstChildElement(); pChild; pChild = pChild->NextSiblingElement())
        if (IsElement(pChild, "Stream"))
            ParseStream(pChild);
    // This terminator holds the values of D3DDECL_END, which CreateVertexDeclaration needs to find
    // the end of the array.
    m_DeclarationElements.push_back({0xFF, 0, D3DDECLTYPE_UNUSED, 0, 0, 0});
}

// Offsets restart at 0 for each stream. The stream index advances even for a stream whose
// registers were all rejected.
void EffectXmlLoader::ParseStream(const TiXmlElement* pElement)
{
    m_StreamOffset = 0;
    for (const TiXmlElement* pChild = pElement->FirstChildElement(); pChild; pChild = pChild->NextSiblingElement())
        if (IsElement(pChild, "Register"))
            ParseRegister(pChild);
    ++m_StreamIndex;
}

// A register rejected for a missing Semantics or a bad Number leaves no trace. One rejected for a
// bad Type or semantics still uses up a usage index and adds its semantics, so
// m_DeclarationSemantics can hold more names than there are elements.
void EffectXmlLoader::ParseRegister(const TiXmlElement* pElement)
{
    const char* semantics = pElement->Attribute("Semantics");
    if (!semantics)
        return AddMessage("Error in Declaration->Stream->Register->Semantics: empty value\n");
    const char* numberText = pElement->Attribute("Number");
    int32_t number = -1;
    if (!numberText || !ParseIntegerValue(numberText, number))
        number = -1;
    // -1 also marks an unreadable Number, so a Number written as -1 is refused as well.
    if (number == -1)
        return AddMessage(ComposeMessage("Error in Declaration->Stream->Register->Number: Find %s; Expected Integer\n",
                                         {numberText ? numberText : ""}));
    const std::string typeText = AttributeText(pElement, "Type");
    std::string typeExpected, usageExpected;
    const uint32_t type = FindDeclarationType(typeText, typeExpected);
    const uint32_t usage = FindDeclarationUsage(semantics, usageExpected);
    const uint32_t usageIndex = m_UsageCounters[usage]++;
    if (!typeExpected.empty())
        AddMessage(ComposeMessage("Error in Declaration->Stream->Register->Type: Find %s; Expected one of: %s\n",
                                  {typeText, typeExpected}));
    if (!usageExpected.empty())
        AddMessage(ComposeMessage("Error in Declaration->Stream->Register->Semantic: Find %s; Expected one of: %s\n",
                                  {semantics, usageExpected}));
    if (typeExpected.empty() && usageExpected.empty())
    {
        D3DVERTEXELEMENT9 element = {};
        element.Stream = static_cast<WORD>(m_StreamIndex);
        element.Offset = static_cast<WORD>(m_StreamOffset);
        element.Type = static_cast<BYTE>(type);
        element.Method = D3DDECLMETHOD_DEFAULT;
        element.Usage = static_cast<BYTE>(usage);
        element.UsageIndex = static_cast<BYTE>(usageIndex);
        m_DeclarationElements.push_back(element);
        // A register's offset is the sum of the sizes of the accepted registers before it in the
        // same stream.
        m_StreamOffset = static_cast<int16_t>(m_StreamOffset + static_cast<int16_t>(DeclarationTypeSize(type)));
    }
    m_DeclarationSemantics.push_back(semantics);
}

// An element whose first child is not text returns false without adding a message. A Type of
// "hlsl", in any case, compiles with Entry (default "main") and Profile (default vs_2_0 or
// ps_2_0); any other Type assembles the text as it stands, and "assembly" then serves only as the
// label in the report.
bool EffectXmlLoader::CompileCode(const TiXmlElement* pElement, bool bPixel, std::vector<DWORD>& byteCode)
{
    const TiXmlNode* pFirst = pElement->FirstChild();
    if (!pFirst || !pFirst->ToText())
        return false;
    const std::string code = GetElementText(pElement);
    const char* type = pElement->Attribute("Type");
    const bool bHlsl = type && EqualsNoCase(type, "hlsl");

    std::string source = code;
    std::string profile = "assembly";
    ID3DXBuffer* pShader = nullptr;
    ID3DXBuffer* pErrors = nullptr;
    HRESULT hr;
    if (bHlsl)
    {
        source = bPixel ? BuildPixelShaderHeader(code) : BuildVertexShaderHeader(code);
        const char* entry = pElement->Attribute("Entry");
        const char* profileText = pElement->Attribute("Profile");
        profile = profileText ? profileText : (bPixel ? "ps_2_0" : "vs_2_0");
        hr = D3DXCompileShader(source.c_str(), static_cast<UINT>(source.size()), nullptr, nullptr,
                               entry ? entry : "main", profile.c_str(), 0, &pShader, &pErrors, nullptr);
    }
    else
        hr = D3DXAssembleShader(code.c_str(), static_cast<UINT>(code.size()), nullptr, nullptr, 0, &pShader, &pErrors);

    std::string errorText;
    if (pErrors && pErrors->GetBufferPointer())
    {
        errorText.assign(static_cast<const char*>(pErrors->GetBufferPointer()), pErrors->GetBufferSize());
        // Keeps the text up to its first NUL, dropping the buffer's terminator and anything after
        // it.
        errorText.erase(std::find(errorText.begin(), errorText.end(), '\0'), errorText.end());
    }
    // A size of 0, or one that is not a multiple of four (say 6 bytes), marks failure in the test
    // below.
    const DWORD size = pShader ? pShader->GetBufferSize() : 0;
    // A compiler may return success with an error report and broken code
    // (Wine's, for what it has not implemented): the report wins.
    const bool bFailed = FAILED(hr) || !pShader || size < sizeof(DWORD) || size % sizeof(DWORD) != 0 ||
                         (!errorText.empty() && ReportsError(errorText));
    if (bFailed)
    {
        std::string report = FormatShaderCompileErrors(source, errorText);
        // An unchanged report means no "name(line,col):" line was found. The profile is then put
        // in front, followed by the HRESULT's name when the compiler gave no text.
        if (report == errorText)
            report = profile + ": " + (errorText.empty() ? std::string(GetDXErrorName(hr)) : errorText);
        AddMessage(ComposeMessage(bPixel ? "Error in pixel shader: \n%s\n" : "Error in vertex shader: %s\n", {report}));
    }
    else
    {
        if (!errorText.empty())
            AddMessage(ComposeMessage(bPixel ? "Warning in pixel shader: \n%s\n" : "Warning in vertex shader: %s\n",
                                      {errorText}));
        // The byte code is copied out because the D3DX buffer is released below on both paths.
        byteCode.resize(size / sizeof(DWORD));
        std::copy_n(static_cast<const DWORD*>(pShader->GetBufferPointer()), byteCode.size(), byteCode.begin());
    }
    ReleaseObject(pShader);
    ReleaseObject(pErrors);
    return !bFailed;
}

// A compile failure returns quietly with its message already added, so the pass gets no shader
// from this Code. A device failure adds its message and throws ErrorVertexShaderLoading.
void EffectXmlLoader::CompileVertexShader(const TiXmlElement* pElement)
{
    std::vector<DWORD> byteCode;
    if (!CompileCode(pElement, false, byteCode))
        return;
    const std::string effectName = m_pEffect->GetName();
    IDirect3DDevice9* pDevice = EffectDevice();
    IDirect3DVertexDeclaration9* pDeclaration = nullptr;
    // Without a Declaration there is no end marker: the device never sees it.
    HRESULT hr = D3DERR_INVALIDCALL;
    // With no declaration or no device, hr stays D3DERR_INVALIDCALL, and the message below names
    // it or says "no device".
    if (pDevice && !m_DeclarationElements.empty())
        hr = pDevice->CreateVertexDeclaration(m_DeclarationElements.data(), &pDeclaration);
    if (FAILED(hr) || !pDeclaration)
    {
        AddMessage(ComposeMessage("Effect %s: Failed to create vertex declaration: %s\n",
                                  {effectName, pDevice ? GetDXErrorName(hr) : "no device"}));
        throw ErrorVertexShaderLoading();
    }
    IDirect3DVertexShader9* pShader = nullptr;
    hr = pDevice->CreateVertexShader(byteCode.data(), &pShader);
    if (FAILED(hr) || !pShader)
    {
        ReleaseObject(pDeclaration);
        AddMessage(ComposeMessage("Effect %s: Failed to create vertex shader: %s\n", {effectName, GetDXErrorName(hr)}));
        throw ErrorVertexShaderLoading();
    }
    const EffectVariablePtr pMatch = MatchVariable();
    m_Pass.AddVertexShader(pShader, pDeclaration, pMatch ? m_MatchValue : 0, pMatch);
    m_Pass.SetDeclarationUsage(m_DeclarationSemantics);
    // An unnamed shader keeps no creation references here: both are released once they are handed
    // to the pass.
    if (m_ShaderName.empty())
    {
        ReleaseObject(pShader);
        ReleaseObject(pDeclaration);
        return;
    }
    // The table keeps the creation references, so a Link stays valid after
    // the technique that made the shader is dropped.
    NamedVertexShader& named = m_NamedVertexShaders[m_ShaderName];
    // operator[] creates an entry with null pointers, on which ReleaseObject does nothing. For a
    // reused name the earlier objects are released, while Links already resolved were added to
    // their passes before this point.
    ReleaseObject(named.m_pShader);
    ReleaseObject(named.m_pDeclaration);
    named.m_pShader = pShader;
    named.m_pDeclaration = pDeclaration;
    named.m_Semantics = m_DeclarationSemantics;
}

// Follows CompileVertexShader without a declaration. A compile failure returns quietly, a device
// failure throws ErrorPixelShaderLoading, and a named shader replaces any earlier one of that
// name.
void EffectXmlLoader::CompilePixelShader(const TiXmlElement* pElement)
{
    std::vector<DWORD> byteCode;
    if (!CompileCode(pElement, true, byteCode))
        return;
    IDirect3DDevice9* pDevice = EffectDevice();
    IDirect3DPixelShader9* pShader = nullptr;
    const HRESULT hr = pDevice ? pDevice->CreatePixelShader(byteCode.data(), &pShader) : D3DERR_INVALIDCALL;
    if (FAILED(hr) || !pShader)
    {
        AddMessage(ComposeMessage("Effect %s: Failed to create pixel shader: %s\n",
                                  {m_pEffect->GetName(), pDevice ? GetDXErrorName(hr) : "no device"}));
        throw ErrorPixelShaderLoading();
    }
    const EffectVariablePtr pMatch = MatchVariable();
    m_Pass.AddPixelShader(pShader, pMatch ? m_MatchValue : 0, pMatch);
    if (m_ShaderName.empty())
    {
        ReleaseObject(pShader);
        return;
    }
    IDirect3DPixelShader9*& pNamed = m_NamedPixelShaders[m_ShaderName];
    ReleaseObject(pNamed);
    pNamed = pShader;
}
