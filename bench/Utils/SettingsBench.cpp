// Figures of the settings store and the language table: loading a settings
// tree of 50 values from the registry against the bare RegQueryValueExA calls
// for the same values, and translating 200 texts against a map lookup of the
// same translations.
#include <windows.h>

#include <tinyxml.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "BenchSupport/Bench.h"
#include "Utils/LanguageTable.h"
#include "Utils/SettingsNode.h"

namespace
{
// Deleted at the start and at the end of RegistryFigures, so each run writes its 50 values into an
// empty key and leaves nothing behind.
const char BenchKey[] = "Software\\Velmora\\Tarnholm 3D Screensaver\\SettingsBench";
// One id serves both FindResourceA, under resource type 10 (RT_RCDATA), and CLanguageTable::Load,
// so the texts listed and the texts translated come from the same table.
const int LanguageTableResource = 111;

void RegistryFigures()
{
    // Clears whatever an earlier run left behind if it stopped before its last delete, so the tree
    // holds only the 50 values written below.
    RegDeleteTreeA(HKEY_LOCAL_MACHINE, BenchKey);
    // Values like the programs' own: ints, floats and a few strings.
    Node stored;
    std::vector<std::string> names;
    for (int i = 0; i < 50; ++i)
    {
        char name[32];
        snprintf(name, sizeof(name), "Setting%02d", i);
        names.push_back(name);
        // Of the 50 values, 10 are strings (i = 4, 9, ...) and 10 are floats (i = 3, 8, ..., e.g.
        // 0.75 for i = 3). The other 30 are ints (e.g. 74 for i = 2).
        if (i % 5 == 4)
            stored.GetValue(name) = Node::Value("C:\\Users\\Public\\Music\\track" + std::to_string(i) + ".ogg");
        else if (i % 5 == 3)
            stored.GetValue(name) = Node::Value(0.25f * i);
        else
            stored.GetValue(name) = Node::Value(i * 37);
    }
    // If the write fails, the function returns without printing any registry figures.
    if (!stored.SaveToRegistry(HKEY_LOCAL_MACHINE, BenchKey))
    {
        printf("settings: cannot write the bench key\n");
        return;
    }

    const int Rounds = 200;
    volatile size_t sink = 0;
    // The baseline opens the key each round, as a load must, and queries every name into a
    // 2048-byte buffer; adding each returned size into the volatile sink keeps the calls from
    // being optimized away.
    const double raw = Bench::BestOf(5, [&] {
        for (int r = 0; r < Rounds; ++r)
        {
            HKEY hKey = nullptr;
            if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, BenchKey, 0, KEY_READ, &hKey) != ERROR_SUCCESS)
                return;
            char data[2048];
            for (const std::string& name : names)
            {
                DWORD type = 0, size = sizeof(data);
                RegQueryValueExA(hKey, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(data), &size);
                sink = sink + size;
            }
            RegCloseKey(hKey);
        }
    });
    const double load = Bench::BestOf(5, [&] {
        for (int r = 0; r < Rounds; ++r)
        {
            // A fresh Node each round, so each of the 200 loads reads all 50 values from the
            // registry again.
            Node tree;
            tree.LoadFromRegistry(HKEY_LOCAL_MACHINE, BenchKey);
            sink = sink + tree.GetItems().size();
        }
    });
    RegDeleteTreeA(HKEY_LOCAL_MACHINE, BenchKey);
    Bench::PrintFigure("settings.load_50_values", load / Rounds * 1e6, "us");
    Bench::PrintFigure("settings.raw_query_50_values", raw / Rounds * 1e6, "us");
    Bench::PrintRatio("settings.load_vs_raw_queries", load, raw, "<= 1.5");
}

// The English texts of a block of the shipped table.
std::vector<std::string> BlockTexts(const char* blockName)
{
    // Walks every TextBlock under Root whose Tag matches blockName and collects the Tag of each of
    // its Var children; these are the English texts the table translates.
    std::vector<std::string> texts;
    HRSRC hInfo = FindResourceA(nullptr, MAKEINTRESOURCEA(LanguageTableResource), MAKEINTRESOURCEA(10));
    if (!hInfo)
        return texts;
    const std::string xml(static_cast<const char*>(LockResource(LoadResource(nullptr, hInfo))),
                          SizeofResource(nullptr, hInfo));
    TiXmlDocument document;
    document.Parse(xml.c_str());
    const TiXmlElement* pRoot = document.FirstChildElement("Root");
    for (const TiXmlElement* pBlock = pRoot ? pRoot->FirstChildElement("TextBlock") : nullptr; pBlock;
         pBlock = pBlock->NextSiblingElement("TextBlock"))
    {
        if (std::string(pBlock->Attribute("Tag")) != blockName)
            continue;
        for (const TiXmlElement* pVar = pBlock->FirstChildElement("Var"); pVar; pVar = pVar->NextSiblingElement("Var"))
            texts.push_back(pVar->Attribute("Tag"));
    }
    return texts;
}

void TranslateFigures()
{
    CLanguageTable table;
    const std::vector<std::string> known = BlockTexts("Screensaver");
    if (!table.Load("", LanguageTableResource) || known.empty())
    {
        printf("translate: language table resource missing\n");
        return;
    }
    table.SetLanguage("de");
    table.SetTextBlock("Screensaver");
    std::vector<std::string> texts;
    // Cycles through the known texts until there are 200; with 30 known texts, the first 20 appear
    // 7 times and the rest 6.
    while (texts.size() < 200)
        texts.push_back(known[texts.size() % known.size()]);
    // Filled once through the table itself, so the map baseline returns exactly the strings that
    // TranslateString gives for German.
    std::map<std::string, std::string> translations;
    for (const std::string& text : known)
        table.TranslateString(text.c_str(), &translations[text]);

    const int Rounds = 500;
    volatile size_t sink = 0;
    const double lookup = Bench::BestOf(5, [&] {
        for (int r = 0; r < Rounds; ++r)
            for (const std::string& text : texts)
            {
                // Copies the found string, as TranslateString fills a new string, so both sides
                // pay for one string per text.
                const std::string translation = translations.find(text)->second;
                sink = sink + translation.size();
            }
    });
    const double translate = Bench::BestOf(5, [&] {
        for (int r = 0; r < Rounds; ++r)
            for (const std::string& text : texts)
            {
                std::string translation;
                table.TranslateString(text.c_str(), &translation);
                sink = sink + translation.size();
            }
    });
    // A language switch empties what the table remembers: every text is
    // looked up in the document and converted again.
    const double firstPass = Bench::BestOf(5, [&] {
        for (int r = 0; r < 20; ++r)
        {
            // Alternating between "fr" and "de" makes each of the 20 rounds follow a language
            // switch.
            table.SetLanguage(r % 2 ? "fr" : "de");
            for (const std::string& text : texts)
            {
                std::string translation;
                table.TranslateString(text.c_str(), &translation);
                sink = sink + translation.size();
            }
        }
    });
    Bench::PrintFigure("translate.200_texts", translate / Rounds * 1e6, "us");
    Bench::PrintFigure("translate.map_lookup_200_texts", lookup / Rounds * 1e6, "us");
    Bench::PrintRatio("translate.200_texts_vs_map_lookup", translate, lookup, "<= 2");
    // Divided by the 20 rounds, so this is the time for one pass of 200 texts right after a
    // switch.
    Bench::PrintFigure("translate.200_texts_after_language_switch", firstPass / 20 * 1e6, "us");
}
}  // namespace

int main()
{
    RegistryFigures();
    TranslateFigures();
    return 0;
}
