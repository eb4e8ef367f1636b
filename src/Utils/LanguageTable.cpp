/*
 * Loads an XML language table from a file or the program's resource, keeps pointers to its
 * Language and TextBlock elements, and answers translations by walking the current block's Var
 * elements. Each loaded document is kept in m_Documents because those element pointers point into
 * it. Texts pass through UTF-16: callers' text comes in the ANSI code page, tags and translations
 * are UTF-8, and results leave in the current language's code page. TranslateString caches its
 * answers for one language and block, so choosing either clears the cache.
 */
#include "Utils/LanguageTable.h"

#include <tinyxml.h>

#include <cstdio>
#include <cstring>
#include <exception>

#include "Utils/Log.h"
#include "Utils/Win32File.h"
#include "Utils/XmlLimits.h"

// The UTF-16 strings are handed to the W conversion functions through reinterpret_cast, which
// needs equal element sizes.
static_assert(sizeof(char16_t) == sizeof(WCHAR), "UTF-16 text must match the W functions");

namespace
{
// Both conversions ask for the size first: no text is ever cut.
WideText ToWide(const char* text, int length, UINT codepage)
{
    if (length <= 0)
        return WideText();
    // The first call only measures and the second fills a buffer of exactly that size. A failed
    // conversion gives an empty text.
    const int count = MultiByteToWideChar(codepage, 0, text, length, nullptr, 0);
    if (count <= 0)
        return WideText();
    WideText wide(static_cast<size_t>(count), u'\0');
    MultiByteToWideChar(codepage, 0, text, length, reinterpret_cast<WCHAR*>(&wide[0]), count);
    return wide;
}

std::string FromWide(const WideText& wide, UINT codepage)
{
    if (wide.empty())
        return std::string();
    const WCHAR* pWide = reinterpret_cast<const WCHAR*>(wide.data());
    const int length = static_cast<int>(wide.size());
    const int count = WideCharToMultiByte(codepage, 0, pWide, length, nullptr, 0, nullptr, nullptr);
    if (count <= 0)
        return std::string();
    std::string text(static_cast<size_t>(count), '\0');
    WideCharToMultiByte(codepage, 0, pWide, length, &text[0], count, nullptr, nullptr);
    return text;
}

WideText Utf8ToWide(const char* text)
{
    // The terminator is not passed, so the result holds no trailing null.
    return ToWide(text, static_cast<int>(strlen(text)), CP_UTF8);
}

// The document's text ("&#10;" already a line break) as TinyXML kept it.
const char* TextAttribute(const TiXmlElement* pElement, const char* name)
{
    // A missing attribute reads as empty text, so callers can compare or convert it without a null
    // check.
    const char* value = pElement->Attribute(name);
    return value ? value : "";
}

bool HasAttribute(const TiXmlElement* pElement, const char* name, const char* expected)
{
    const char* value = pElement->Attribute(name);
    return value && strcmp(value, expected) == 0;
}

// A language table is some hundred kilobytes; a file far larger is not one.
const int64_t MaxTableFileSize = 4 << 20;

// Parses a document; false with the reason when it is not one.
bool ParseDocument(TiXmlDocument* pDocument, const std::string& text, const char* source, std::string* pProblem)
{
    // CheckXmlLimits runs before TinyXML sees the text, and its refusal is reported like a parse
    // error.
    std::string limits;
    if (!CheckXmlLimits(text, &limits))
    {
        *pProblem += std::string(pProblem->empty() ? "" : "; ") + source + ": " + limits;
        return false;
    }
    // Exceptions thrown while parsing, such as an allocation failure, become a problem text
    // instead of leaving Load.
    try
    {
        pDocument->Parse(text.c_str());
    }
    catch (const std::exception& e)
    {
        *pProblem += std::string(pProblem->empty() ? "" : "; ") + source + ": " + e.what();
        return false;
    }
    if (!pDocument->Error())
        return true;
    char where[64];
    // Each problem is appended after "; ", so a file and a resource failure read as one log line,
    // e.g. "x.xml: ... (row 3, column 7); resource 101: missing or empty".
    snprintf(where, sizeof(where), " (row %d, column %d)", pDocument->ErrorRow(), pDocument->ErrorCol());
    *pProblem += std::string(pProblem->empty() ? "" : "; ") + source + ": " + pDocument->ErrorDesc() + where;
    return false;
}

// The bytes of an RCDATA resource of the program itself; false when missing or empty.
bool ReadResource(int resourceId, std::string* pText)
{
    HRSRC hInfo = FindResourceA(nullptr, MAKEINTRESOURCEA(resourceId), MAKEINTRESOURCEA(10) /* RT_RCDATA */);
    if (!hInfo)
        return false;
    HGLOBAL hResource = LoadResource(nullptr, hInfo);
    if (!hResource)
        return false;
    const void* pData = LockResource(hResource);
    const DWORD size = SizeofResource(nullptr, hInfo);
    // The bytes are copied before the resource is released. pText is untouched on failure.
    if (pData && size > 0)
        pText->assign(static_cast<const char*>(pData), size);
    FreeResource(hResource);
    return pData && size > 0;
}
}  // namespace

CLanguageTable::CLanguageTable() = default;
CLanguageTable::~CLanguageTable() = default;

bool CLanguageTable::Load(const char* path, int resourceId)
{
    // Reset first, so a failed load leaves no language or block current. Languages and blocks from
    // earlier loads stay in the lists.
    m_nLanguage = -1;
    m_nTextBlock = -1;
    m_Cache.clear();

    std::unique_ptr<TiXmlDocument> pDocument(new TiXmlDocument("Languages.xml"));
    std::string problem;
    bool bParsed = false;
    // The file is tried only when the path is non-empty and names something that exists. Otherwise
    // only the resource is used.
    if (path && *path && GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES)
    {
        std::string text;
        int64_t size = -1;
        // ReadAll reports the size it found, which tells an oversized file apart from an
        // unreadable one.
        if (CWin32File::ReadAll(path, &text, MaxTableFileSize, &size))
            bParsed = ParseDocument(pDocument.get(), text, path, &problem);
        else if (size > MaxTableFileSize)
            problem = std::string(path) + ": " + std::to_string(size) + " bytes is larger than a table can be";
        else
            problem = std::string(path) + ": cannot be read";
    }
    if (!bParsed)
    {
        char source[32];
        snprintf(source, sizeof(source), "resource %d", resourceId);
        std::string text;
        // A fresh document is made, so nothing a failed file parse left behind mixes with the
        // resource's content.
        pDocument.reset(new TiXmlDocument("Languages.xml"));
        if (ReadResource(resourceId, &text))
            bParsed = ParseDocument(pDocument.get(), text, source, &problem);
        else
            problem += std::string(problem.empty() ? "" : "; ") + source + ": missing or empty";
    }

    const TiXmlElement* pRoot = bParsed ? pDocument->FirstChildElement("Root") : nullptr;
    const TiXmlElement* pLanguages = pRoot ? pRoot->FirstChildElement("Languages") : nullptr;
    const TiXmlElement* pFirstLanguage = pLanguages ? pLanguages->FirstChildElement("Language") : nullptr;
    // A document that parses but lacks Root, Languages or Language fails the load, and the
    // resource is not tried then.
    if (bParsed && !pFirstLanguage)
        problem += std::string(problem.empty() ? "" : "; ") + "no Root with Languages in the document";
    if (!pFirstLanguage)
    {
        CLog::Printf(&g_Log, "Error: CLanguageTable::Load found no language table (%s); texts stay in English\n",
                     problem.c_str());
        return false;
    }
    // A problem at this point can only mean the file failed and the resource loaded.
    if (!problem.empty())
        CLog::Printf(&g_Log, "Warning: CLanguageTable::Load: %s; the built-in table is used\n", problem.c_str());

    // Appended after the elements of any earlier loads.
    for (const TiXmlElement* p = pFirstLanguage; p; p = p->NextSiblingElement("Language"))
        m_Languages.push_back(p);
    for (const TiXmlElement* p = pRoot->FirstChildElement("TextBlock"); p; p = p->NextSiblingElement("TextBlock"))
        m_TextBlocks.push_back(p);
    // Index 0 is the first language of all loads together, not necessarily of this document.
    m_nLanguage = 0;
    m_nTextBlock = m_TextBlocks.empty() ? -1 : 0;
    // Kept for the table's lifetime, since m_Languages and m_TextBlocks point into it.
    m_Documents.push_back(std::move(pDocument));
    return true;
}

bool CLanguageTable::SetLanguage(const char* tag)
{
    // A null tag matches nothing. The cache is cleared because its answers belong to one language
    // and block.
    for (size_t i = 0; tag && i < m_Languages.size(); ++i)
    {
        if (HasAttribute(m_Languages[i], "Tag", tag))
        {
            m_nLanguage = static_cast<int>(i);
            m_Cache.clear();
            return true;
        }
    }
    return false;
}

bool CLanguageTable::SetTextBlock(const char* name)
{
    for (size_t i = 0; name && i < m_TextBlocks.size(); ++i)
    {
        if (HasAttribute(m_TextBlocks[i], "Tag", name))
        {
            m_nTextBlock = static_cast<int>(i);
            m_Cache.clear();
            return true;
        }
    }
    return false;
}

const TiXmlElement* CLanguageTable::CurrentLanguage() const
{
    return m_nLanguage >= 0 ? m_Languages[m_nLanguage] : nullptr;
}

const TiXmlElement* CLanguageTable::CurrentBlock() const
{
    return m_nTextBlock >= 0 ? m_TextBlocks[m_nTextBlock] : nullptr;
}

std::string CLanguageTable::GetLanguageTag() const
{
    return CurrentLanguage() ? TextAttribute(CurrentLanguage(), "Tag") : "";
}

std::string CLanguageTable::GetLanguageName() const
{
    return CurrentLanguage() ? TextAttribute(CurrentLanguage(), "Name") : "";
}

unsigned CLanguageTable::GetCodepage() const
{
    unsigned codepage = 0;
    // A missing or non-numeric Codepage gives 0, which the conversion functions take as the system
    // ANSI code page.
    if (!CurrentLanguage() || sscanf(TextAttribute(CurrentLanguage(), "Codepage"), "%u", &codepage) != 1)
        return 0;
    return codepage;
}

bool CLanguageTable::TranslateString(const char* text, std::string* pTranslation)
{
    // A null text counts as empty. The translation starts as the text, so every false return
    // leaves it unchanged.
    if (!text)
        text = "";
    *pTranslation = text;
    const TiXmlElement* pLanguage = CurrentLanguage();
    const TiXmlElement* pBlock = CurrentBlock();
    if (!pLanguage || !pBlock)
        return false;

    // The cache is keyed by the caller's text before any conversion.
    std::unordered_map<std::string, CTranslation>::const_iterator cached = m_Cache.find(*pTranslation);
    if (cached == m_Cache.end())
    {
        CTranslation answer = {false, std::string()};
        try
        {
            // Tags are UTF-8; the caller's text is in the system's code page.
            const std::string key = FromWide(ToWide(text, static_cast<int>(strlen(text)), CP_ACP), CP_UTF8);
            // Only the first Var with the tag is searched. If it has no String for the language,
            // the answer is "not found".
            const char* languageTag = TextAttribute(pLanguage, "Tag");
            for (const TiXmlElement* pVar = pBlock->FirstChildElement("Var"); pVar;
                 pVar = pVar->NextSiblingElement("Var"))
            {
                if (!HasAttribute(pVar, "Tag", key.c_str()))
                    continue;
                // The first Var with the tag decides; its last String of the
                // language counts.
                const TiXmlElement* pChosen = nullptr;
                for (const TiXmlElement* pString = pVar->FirstChildElement("String"); pString;
                     pString = pString->NextSiblingElement("String"))
                {
                    if (HasAttribute(pString, "Lang", languageTag))
                        pChosen = pString;
                }
                if (pChosen)
                {
                    answer.bFound = true;
                    // Stored already in the language's code page, so a cache hit needs no
                    // conversion.
                    answer.text = FromWide(Utf8ToWide(TextAttribute(pChosen, "Text")), GetCodepage());
                }
                break;
            }
            // At 4096 entries the whole cache is emptied rather than trimmed, which bounds its
            // memory.
            if (m_Cache.size() >= 4096)
                m_Cache.clear();
            // Not-found answers are cached too, so a missing text is searched once but still
            // logged on every call.
            cached = m_Cache.emplace(*pTranslation, answer).first;
        }
        catch (const std::exception&)
        {
            // A conversion that throws, for example out of memory, leaves the text unchanged and
            // caches nothing.
            return false;
        }
    }
    if (!cached->second.bFound)
    {
        CLog::Printf(&g_Log, "Can't translate string \"%s\"\n", text);
        return false;
    }
    *pTranslation = cached->second.text;
    return true;
}

void CLanguageTable::TranslateWindowText(HWND hWnd)
{
    const int length = GetWindowTextLengthA(hWnd);
    // One extra character makes room for the terminator GetWindowTextA writes. The string is then
    // cut to the count actually copied, which can be smaller than the reported length.
    std::string text(static_cast<size_t>(length > 0 ? length : 0) + 1, '\0');
    const int got = GetWindowTextA(hWnd, &text[0], static_cast<int>(text.size()));
    text.resize(got > 0 ? static_cast<size_t>(got) : 0);
    std::string translation;
    if (TranslateString(text.c_str(), &translation))
        SetWindowTextA(hWnd, translation.c_str());
}

void CLanguageTable::TranslateDialog(HWND hWnd)
{
    TranslateWindowText(hWnd);
    // GetTopWindow gives the first child and GW_HWNDNEXT each next sibling, so grandchildren are
    // not visited.
    for (HWND hChild = GetTopWindow(hWnd); hChild; hChild = GetWindow(hChild, GW_HWNDNEXT))
        TranslateWindowText(hChild);
}

// Unlike TranslateString, this takes UTF-8, uses no cache and logs nothing. It tries every Var
// with the tag and returns the first String of the language.
WideText CLanguageTable::TranslateStringW(const char* text) const
{
    const TiXmlElement* pLanguage = CurrentLanguage();
    const TiXmlElement* pBlock = CurrentBlock();
    if (!pLanguage || !pBlock)
        return Utf8ToWide(text);
    const char* languageTag = TextAttribute(pLanguage, "Tag");
    for (const TiXmlElement* pVar = pBlock->FirstChildElement("Var"); pVar; pVar = pVar->NextSiblingElement("Var"))
    {
        if (!HasAttribute(pVar, "Tag", text))
            continue;
        for (const TiXmlElement* pString = pVar->FirstChildElement("String"); pString;
             pString = pString->NextSiblingElement("String"))
        {
            if (HasAttribute(pString, "Lang", languageTag))
                return Utf8ToWide(TextAttribute(pString, "Text"));
        }
    }
    return u"translate me!";
}

std::string CLanguageTable::TranslateToCodepage(const char* text) const
{
    return FromWide(TranslateStringW(text), GetCodepage());
}

CLanguageTable* GetLanguageTable()
{
    // Constructed on the first call and destroyed at process exit.
    static CLanguageTable s_Table;
    return &s_Table;
}

bool LoadLanguageTable(int resourceId)
{
    CLanguageTable* pTable = GetLanguageTable();
    // The empty path skips the file, so only the resource is read. When no language is tagged
    // "en", the current one stays as Load left it.
    const bool bLoaded = pTable->Load("", resourceId);
    pTable->SetLanguage("en");
    return bLoaded;
}

std::string Translate(const char* text)
{
    std::string translation;
    // The result is not checked: on failure the translation already holds the text, or an empty
    // string for a null text.
    GetLanguageTable()->TranslateString(text, &translation);
    return translation;
}

std::string Translate(const std::string& text)
{
    return Translate(text.c_str());
}
