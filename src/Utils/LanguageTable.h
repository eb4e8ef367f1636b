// Texts in the user's language.
//
// Texts are written in English in the code; the language table maps each
// English text to its translation in the current language, within the
// current text block ("Screensaver" for the screensaver program, "Screensaver
// Settings Dialog" for the settings program). The table comes from the XML
// document "Languages.xml" that each program carries as an RCDATA resource:
//
//     <Root>
//       <Languages>
//         <Language Tag="de" Codepage="1252" Name="Deutsch"/> ...
//       </Languages>
//       <TextBlock Tag="Screensaver">
//         <Var Tag="- Help">
//           <String Lang="de" Text="- Hilfe"/> ...
//         </Var> ...
//       </TextBlock> ...
//     </Root>
//
// Tags are the English texts exactly as the code passes them (placeholders
// and leading blanks included, a line break written as &#10;); texts are
// UTF-8 and come back in the current language's code page (1251 for Russian,
// 1252 for the others), ready for the A functions and the glyph fonts.
// Without a table, or for a text it does not hold, the English text is shown.
#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

class TiXmlDocument;
class TiXmlElement;

// UTF-16 text: wchar_t has a different size in each build's C++ library.
typedef std::u16string WideText;

class CLanguageTable
{
public:
    CLanguageTable();
    ~CLanguageTable();
    CLanguageTable(const CLanguageTable&) = delete;
    CLanguageTable& operator=(const CLanguageTable&) = delete;

    // Loads one document, from the file when the path names one that parses,
    // else from the program's RCDATA resource, and appends its languages and
    // text blocks; the first language and block of the table become current.
    // A missing or broken document adds nothing, leaves no language current
    // (texts stay English) and logs one line; false then.
    bool Load(const char* path, int resourceId);

    // Make the first language (or block) with that tag current; false, with
    // the current one unchanged, when there is none.
    bool SetLanguage(const char* tag);
    bool SetTextBlock(const char* name);

    // Of the current language; empty (0) without one.
    std::string GetLanguageTag() const;
    std::string GetLanguageName() const;  // UTF-8
    unsigned GetCodepage() const;

    // The text (in the system's ANSI code page) in the current language and
    // block: true with the translation in the current code page, or false
    // with the text unchanged. A text the block does not hold logs
    // "Can't translate string"; without a table nothing is logged.
    bool TranslateString(const char* text, std::string* pTranslation);
    // Translates the window's own text and those of its direct children.
    void TranslateDialog(HWND hWnd);
    // The translation of a UTF-8 text as UTF-16; "translate me!" when the
    // current block has none, the text itself without a table.
    WideText TranslateStringW(const char* text) const;
    // TranslateStringW's result in the current language's code page.
    std::string TranslateToCodepage(const char* text) const;

private:
    const TiXmlElement* CurrentLanguage() const;
    const TiXmlElement* CurrentBlock() const;
    void TranslateWindowText(HWND hWnd);

    struct CTranslation
    {
        bool bFound;
        std::string text;
    };

    std::vector<std::unique_ptr<TiXmlDocument>> m_Documents;
    std::vector<const TiXmlElement*> m_Languages;   // owned by their documents
    std::vector<const TiXmlElement*> m_TextBlocks;  // owned by their documents
    int m_nLanguage = -1;                           // -1: none
    int m_nTextBlock = -1;
    // Answers of TranslateString for the current language and block: the
    // same few texts are asked for every frame.
    std::unordered_map<std::string, CTranslation> m_Cache;
};

// The process-wide table, made empty on first use.
CLanguageTable* GetLanguageTable();
// Fills the process-wide table from the program's own resource and makes
// English current; each program calls it before its first text is shown.
bool LoadLanguageTable(int resourceId);

// The text in the user's language, or the text itself.
std::string Translate(const char* text);
std::string Translate(const std::string& text);

// Marks a text that is written in one place and reaches Translate from
// another (through a table or a variable): the check that the language table
// holds every text the programs translate finds the texts by their calls of
// Translate and by this mark.
#define TRANSLATABLE(text) text
