// The check every XML document passes before TinyXML parses it: how deep its
// elements nest and how many attributes one carries, counted as TinyXML
// itself reads the text.
#include <tinyxml.h>

#include <algorithm>
#include <string>
#include <vector>

#include "TestSupport/GTest.h"
#include "Utils/Random.h"
#include "Utils/XmlLimits.h"

namespace
{
std::string Repeat(const std::string& text, int count)
{
    std::string result;
    for (int i = 0; i < count; ++i)
        result += text;
    return result;
}

std::string Nested(int depth, const std::string& inside = std::string())
{
    return Repeat("<a>", depth) + inside + Repeat("</a>", depth);
}

std::string WithAttributes(int count)
{
    std::string text = "<a";
    for (int i = 0; i < count; ++i)
        text += " n" + std::to_string(i) + "='v'";
    return text + "/>";
}

// How deep TinyXML's elements nest and the most attributes one holds.
void Measure(const TiXmlNode* pNode, int depth, int* pDepth, int* pAttributes)
{
    for (const TiXmlNode* pChild = pNode->FirstChild(); pChild; pChild = pChild->NextSibling())
    {
        const TiXmlElement* pElement = pChild->ToElement();
        if (!pElement)
            continue;
        *pDepth = std::max(*pDepth, depth + 1);
        int attributes = 0;
        for (const TiXmlAttribute* p = pElement->FirstAttribute(); p; p = p->Next())
            ++attributes;
        *pAttributes = std::max(*pAttributes, attributes);
        Measure(pElement, depth + 1, pDepth, pAttributes);
    }
}
}  // namespace

TEST(XmlLimits, DepthAndAttributesAreCountedAsTheParserSeesThem)
{
    const std::string deep = Nested(MaxXmlDepth);
    const struct
    {
        const char* what;
        std::string text;
        bool bAccepted;
    } cases[] = {
        {"empty", "", true},
        {"nested to the bound", deep, true},
        {"nested one deeper", Nested(MaxXmlDepth + 1), false},
        {"empty element one deeper", Nested(MaxXmlDepth, "<b/>"), false},
        {"twenty thousand deep", Nested(20000), false},
        {"siblings at the bound", Nested(MaxXmlDepth - 1, Repeat("<b/><c></c>", 1000)), true},
        {"many documents at the bound", deep + deep + deep, true},
        {"attributes to the bound", WithAttributes(MaxXmlAttributes), true},
        {"one attribute more", WithAttributes(MaxXmlAttributes + 1), false},
        {"a hundred thousand attributes", WithAttributes(100000), false},
        // Markup inside comments, sections, values and texts is no element.
        {"tags in a comment", "<r><!--" + Repeat("<a>", 1000) + "--></r>", true},
        {"tags in a CDATA section", "<r><![CDATA[" + Repeat("<a>", 1000) + "]]></r>", true},
        {"tags in a value", "<r v='" + Repeat("<a>", 1000) + "'/>", true},
        {"tags in a declaration", "<?xml version='" + Repeat("<a>", 1000) + "'?><r/>", true},
        {"a document type", "<!DOCTYPE r SYSTEM 'r.dtd'>" + deep, true},
        {"escaped tags in a text", "<r>" + Repeat("&lt;a&gt;", 1000) + "</r>", true},
        // But a character reference may hide a quote, as the parser reads it.
        {"quote hidden in a reference", "<r v='&#'" + Nested(MaxXmlDepth + 1) + "#1;'/>", true},
        {"end of a value hidden in a reference", "<r v='&#x'>" + Nested(MaxXmlDepth + 1) + "x1;'/>", true},
        {"a reference that ends the value", "<r v='&#65;'>" + Nested(MaxXmlDepth + 1) + "</r>", false},
        // What the parser never reaches does not count.
        {"after a text at the top", "<r/>text" + Nested(20000), true},
        {"after an unclosed comment", "<r><!--" + Nested(20000), true},
        {"after a broken attribute", "<r a" + Nested(20000), true},
        {"an element whose attributes break", Nested(MaxXmlDepth, "<b c='1' 2"), false},
        // End tags are not matched to their names: the scan goes on where the
        // parser stops, and what follows counts.
        {"after the wrong end tag", "<r></s>" + Nested(20000), false},
        // A cut UTF-8 sequence could hide a delimiter from the scan.
        {"cut UTF-8 sequence", "<r v='\xE2\x82'>" + Nested(3) + "</r>", false},
        {"UTF-8 text", "\xEF\xBB\xBF<r v='\xE2\x82\xAC'>\xD0\xA0</r>", true},
        {"zero byte ends the text", std::string("<r/>\0", 5) + Nested(20000), true},
    };
    for (const auto& c : cases)
    {
        std::string problem;
        EXPECT_EQ(CheckXmlLimits(c.text, &problem), c.bAccepted) << c.what << ": " << problem;
        EXPECT_EQ(problem.empty(), c.bAccepted) << c.what;
        if (c.bAccepted && c.text.size() < 200000)
        {
            TiXmlDocument document;
            document.Parse(c.text.c_str());
            int depth = 0, attributes = 0;
            Measure(&document, 0, &depth, &attributes);
            EXPECT_LE(depth, MaxXmlDepth) << c.what;
            EXPECT_LE(attributes, MaxXmlAttributes) << c.what;
        }
    }
}

TEST(XmlLimits, WhateverTheCheckLetsThroughTheParserReadsWithinTheBounds)
{
    // Random documents from pieces of markup, against small bounds: whenever
    // the check lets one through, TinyXML's elements lie within them.
    const char* const pieces[] = {"<a>",  "</a>", "<b x='1'>", "</b>",  "<c/>",      "<d y=\"2\" z='3'/>",
                                  "<!--", "-->",  "<![CDATA[", "]]>",   "<?xml ",    "?>",
                                  "<!",   ">",    "'",         "\"",    "&#",        "#1;",
                                  "&#x",  "x1;",  "&amp;",     " ",     "text",      "=",
                                  "/>",   "<",    "</",        "<e w=", "version='", "\xC3\xA9"};
    const int count = static_cast<int>(sizeof(pieces) / sizeof(pieces[0]));
    SeedRandom(7);
    int accepted = 0;
    for (int round = 0; round < 100000; ++round)
    {
        std::string text;
        const int length = RandomInt(1, 40);
        for (int i = 0; i < length; ++i)
            text += pieces[RandomInt(0, count - 1)];
        std::string problem;
        if (!CheckXmlLimits(text.data(), text.size(), &problem, 3, 2))
            continue;
        ++accepted;
        TiXmlDocument document;
        document.Parse(text.c_str());
        int depth = 0, attributes = 0;
        Measure(&document, 0, &depth, &attributes);
        ASSERT_LE(depth, 3) << text;
        ASSERT_LE(attributes, 2) << text;
    }
    EXPECT_GT(accepted, 5000) << "the pieces make documents the check lets through";
}
