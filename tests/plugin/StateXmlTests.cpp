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
