#include <gtest/gtest.h>

#include "plugin/StateXml.h"

#include <string>

TEST (StateXml, Documents)
{
    struct Case
    {
        const char* name;
        std::string text;
        bool accepted;
        const char* tag = "";
        const char* attribute = "";
        const char* value = "";
    };

    const Case cases[] = {
        { "our own writing", "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <MYPLUGINSETTINGS dbEnable=\"1\" dbMain=\"0.0\"/>", true,
          "MYPLUGINSETTINGS", "dbMain", "0.0" },
        { "no declaration", "<S a=\"1\"/>", true, "S", "a", "1" },
        { "single quotes", "<S a='x\"y'/>", true, "S", "a", "x\"y" },
        { "spaces around =", "<S a = \"1\" />", true, "S", "a", "1" },
        { "entities decoded", "<S a=\"&lt;&amp;&#65;&#x42;&quot;\"/>", true, "S", "a", "<&AB\"" },
        { "first of two equal names", "<S a=\"1\" a=\"2\"/>", true, "S", "a", "1" },
        { "children, text, CDATA, comments", "<S a=\"1\">t<c x='2'><d/></c><![CDATA[<x>]]><!-- <y> --><?pi x?>t</S>", true,
          "S", "a", "1" },
        { "comments and PIs before the root", "<?xml version=\"1.0\"?><!-- c --><?pi?>\n<S a=\"1\"/>", true, "S", "a", "1" },
        { "text after the root is ignored", "<S a=\"1\"/>junk<", true, "S", "a", "1" },
        { "processing instruction then text inside", "<M><??>i</M>", true, "M" },
        { "processing instruction then text, unclosed", "<M><??>i", false },
        { "empty", "", false },
        { "only a declaration", "<?xml version=\"1.0\"?>", false },
        { "not xml", "this is not xml", false },
        { "unclosed root", "<S a=\"1\">", false },
        { "unclosed start tag", "<S a=\"1\"", false },
        { "mismatched end tag", "<S><a></b></S>", false },
        { "unquoted attribute", "<S a=1/>", false },
        { "attribute without space", "<S a=\"1\"b=\"2\"/>", false },
        { "unknown entity", "<S a=\"&nbsp;\"/>", false },
        { "entity in text unknown", "<S>&bogus;</S>", false },
        { "character reference zero", "<S a=\"&#0;\"/>", false },
        { "largest character reference", "<S a=\"&#x10FFFF;\"/>", true, "S", "a", "\xf4\x8f\xbf\xbf" },
        { "character reference past U+10FFFF", "<S a=\"&#x110000;\"/>", false },
        { "surrogate character references", "<S a=\"&#xD83C;&#xDFB5;\"/>", false },
        { "surrogate reference in text", "<S>&#56320;</S>", false },
        { "'<' in a value", "<S a=\"<\"/>", false },
        { "document type declaration", "<!DOCTYPE S [<!ENTITY e \"x\">]><S a=\"&e;\"/>", false },
        { "unterminated comment", "<S><!-- </S>", false },
        { "tag starting with a digit", "<1S/>", false },
    };

    for (const auto& c : cases)
    {
        const auto element = StateXml::parse (c.text);
        ASSERT_EQ (element.has_value(), c.accepted) << c.name;

        if (element.has_value())
        {
            EXPECT_EQ (element->tag, c.tag) << c.name;
            if (*c.attribute != 0)
            {
                const auto* value = element->find (c.attribute);
                ASSERT_NE (value, nullptr) << c.name;
                EXPECT_EQ (*value, c.value) << c.name;
            }
        }
    }
}

TEST (StateXml, StrictUtf8)
{
    struct Case
    {
        const char* name;
        std::string text;
        bool valid;
    };

    const Case cases[] = {
        { "ASCII", "<a/>", true },
        { "two, three and four bytes", "\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xb5", true },
        { "smallest of each length", "\xc2\x80 \xe0\xa0\x80 \xf0\x90\x80\x80", true },
        { "largest code point", "\xf4\x8f\xbf\xbf", true },
        { "last before and first after the surrogates", "\xed\x9f\xbf \xee\x80\x80", true },
        { "overlong two bytes", "\xc1\xbf", false },
        { "overlong NUL", "\xc0\x80", false },
        { "overlong three bytes", "\xe0\x9f\xbf", false },
        { "overlong four bytes", "\xf0\x8f\xbf\xbf", false },
        { "high surrogate", "\xed\xa0\x80", false },
        { "low surrogate", "\xed\xbf\xbf", false },
        { "past U+10FFFF", "\xf4\x90\x80\x80", false },
        { "five-byte lead", "\xf8\x88\x80\x80\x80", false },
        { "lone continuation byte", "a\x80", false },
        { "lead without continuation", "\xc3" "a", false },
        { "truncated at the end", "\xe2\x82", false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (StateXml::isStrictUtf8 (c.text), c.valid) << c.name;

    // The reader refuses a document holding such bytes, even where it would skip them.
    EXPECT_TRUE (StateXml::parse ("<S a=\"\xc3\xa9\"/><!-- \xe2\x82\xac -->").has_value());
    EXPECT_FALSE (StateXml::parse ("<S a=\"1\"/><!-- \xc0\xbc -->").has_value());
}

TEST (StateXml, NestingIsBounded)
{
    const auto nested = [] (int depth)
    {
        std::string open, close;
        for (int i = 0; i < depth; ++i)
        {
            open += "<a>";
            close += "</a>";
        }
        return "<S>" + open + close + "</S>";
    };

    EXPECT_TRUE (StateXml::parse (nested (StateXml::maximumDepth - 1)).has_value());
    EXPECT_FALSE (StateXml::parse (nested (StateXml::maximumDepth)).has_value());
    // Far deeper than any stack could recurse: refused, not walked.
    EXPECT_FALSE (StateXml::parse (nested (1000000)).has_value());
}
