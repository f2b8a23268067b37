/*
 * Checks that the saved state's text is strict UTF-8 and then a well-formed XML document, keeping
 * only the root element's tag and decoded attributes. parse first validates the whole text as
 * UTF-8, then a Reader walks it with a single forward position: optional declaration, leading
 * comments and processing instructions, the root's start tag, then content up to the root's end
 * tag. Child start tags go through the same startTag as the root but with no Element to fill, so
 * their attributes are checked and dropped. lastTag hands each child's name to content's stack of
 * open tags. Any malformed construct makes the reader return nothing rather than a partial
 * element.
 */
#include "plugin/StateXml.h"

#include <cstdint>

namespace StateXml
{
namespace
{
bool isSpace (char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Every byte from 0x80 up counts as a name character, so non-ASCII letters in names pass without
// decoding; parse has already checked those bytes are valid UTF-8.
bool isNameChar (char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-'
           || c == ':' || c == '.' || (static_cast<unsigned char> (c) >= 0x80);
}

bool isNameStart (char c)
{
    // '!' is never a name character, so a "<!DOCTYPE" in front of the root reaches startTag and
    // fails here.
    return isNameChar (c) && c != '-' && c != '.' && ! (c >= '0' && c <= '9');
}

// Callers pass only 1 to 0x10FFFF outside the surrogates, as entity checks. Example: U+00E9 gives
// 0xC0 | (0xE9 >> 6) = 0xC3, then 0x80 | (0xE9 & 0x3F) = 0xA9.
void appendUtf8 (std::string& out, std::uint32_t code)
{
    if (code < 0x80)
        out += (char) code;
    else if (code < 0x800)
    {
        out += (char) (0xC0 | (code >> 6));
        out += (char) (0x80 | (code & 0x3F));
    }
    else if (code < 0x10000)
    {
        out += (char) (0xE0 | (code >> 12));
        out += (char) (0x80 | ((code >> 6) & 0x3F));
        out += (char) (0x80 | (code & 0x3F));
    }
    else
    {
        out += (char) (0xF0 | (code >> 18));
        out += (char) (0x80 | ((code >> 12) & 0x3F));
        out += (char) (0x80 | ((code >> 6) & 0x3F));
        out += (char) (0x80 | (code & 0x3F));
    }
}

class Reader
{
public:
    explicit Reader (std::string_view t) : text (t) {}

    std::optional<Element> document()
    {
        skipSpace();
        // Requiring a space or '?' after "<?xml" leaves an instruction such as "<?xml-stylesheet"
        // to skipMisc; the bounds test keeps text[pos + 5] inside the text.
        if (startsWith ("<?xml") && pos + 5 < text.size() && (isSpace (text[pos + 5]) || text[pos + 5] == '?'))
            if (! skipPast ("?>"))
                return {};

        if (! skipMisc())
            return {};

        Element root;
        bool empty = false;
        if (! startTag (&root, empty))
            return {};

        // A self-closing root has no content to scan.
        if (! empty && ! content (root.tag))
            return {};

        // Whatever follows the root's end tag is never read.
        return root;
    }

private:
    bool atEnd() const { return pos >= text.size(); }
    bool startsWith (std::string_view s) const { return text.substr (pos, s.size()) == s; }

    void skipSpace()
    {
        while (! atEnd() && isSpace (text[pos]))
            ++pos;
    }

    // On failure pos is left where it was, and every caller then abandons the parse.
    bool skipPast (std::string_view terminator)
    {
        const auto end = text.find (terminator, pos);
        if (end == std::string_view::npos)
            return false;
        pos = end + terminator.size();
        return true;
    }

    enum class Markup { none, skipped, unclosed };

    // A comment or processing instruction (and, inside elements, a CDATA section) starting
    // here, skipped whole.
    Markup skipMarkup (bool withCdata)
    {
        struct Kind
        {
            std::string_view opening, closing;
        };
        // CDATA is last so that limiting the loop to two entries excludes it outside elements.
        static constexpr Kind kinds[] { { "<!--", "-->" }, { "<?", "?>" }, { "<![CDATA[", "]]>" } };

        for (int i = 0; i < (withCdata ? 3 : 2); ++i)
        {
            if (startsWith (kinds[i].opening))
            {
                pos += kinds[i].opening.size();
                // pos has already passed the opening even when the markup is unclosed; the caller
                // gives up in that case.
                return skipPast (kinds[i].closing) ? Markup::skipped : Markup::unclosed;
            }
        }
        return Markup::none;
    }

    // Whitespace, comments and processing instructions before the root element.
    bool skipMisc()
    {
        for (;;)
        {
            skipSpace();
            const Markup markup = skipMarkup (false);
            if (markup == Markup::unclosed)
                return false;
            if (markup == Markup::none)
                return ! atEnd() && text[pos] == '<';
        }
    }

    bool name (std::string& out)
    {
        const auto start = pos;
        if (atEnd() || ! isNameStart (text[pos]))
            return false;
        while (! atEnd() && isNameChar (text[pos]))
            ++pos;
        out.assign (text.substr (start, pos - start));
        return true;
    }

    // One entity reference at pos (just after '&'), appended decoded to out.
    bool entity (std::string& out)
    {
        const auto end = text.find (';', pos);
        // A reference longer than 10 characters before ';' is refused; "&#x10FFFF;" needs 8.
        if (end == std::string_view::npos || end - pos > 10)
            return false;

        const auto ref = text.substr (pos, end - pos);
        pos = end + 1;

        if (ref == "lt") out += '<';
        else if (ref == "gt") out += '>';
        else if (ref == "amp") out += '&';
        else if (ref == "quot") out += '"';
        else if (ref == "apos") out += '\'';
        else if (ref.size() > 1 && ref[0] == '#')
        {
            // Only a lower-case 'x' marks hex: in "&#X41;" the 'X' fails as a decimal digit.
            const bool hex = ref[1] == 'x';
            const auto digits = ref.substr (hex ? 2 : 1);
            if (digits.empty())
                return false;

            std::uint32_t code = 0;
            for (const char c : digits)
            {
                int v = -1;
                if (c >= '0' && c <= '9') v = c - '0';
                else if (hex && c >= 'a' && c <= 'f') v = c - 'a' + 10;
                else if (hex && c >= 'A' && c <= 'F') v = c - 'A' + 10;
                if (v < 0)
                    return false;
                code = code * (hex ? 16u : 10u) + (std::uint32_t) v;
                // Testing after every digit keeps code from overflowing 32 bits. Example: "&#65;"
                // gives 6, then 65, appended as 'A'.
                if (code > 0x10FFFF)
                    return false;
            }
            if (code == 0 || (code >= 0xD800 && code <= 0xDFFF))
                return false;
            appendUtf8 (out, code);
        }
        else
            return false;

        return true;
    }

    // After '<' of a start tag: name, attributes, then '>' or '/>'. Attributes are kept only
    // when `keep` is given (the root); children are checked the same way and dropped.
    bool startTag (Element* keep, bool& empty)
    {
        // The caller guarantees pos is at '<'.
        ++pos; // '<'
        std::string tag;
        if (! name (tag))
            return false;
        if (keep != nullptr)
            keep->tag = tag;
        // Kept for content, which pushes it as the open tag when the element is not self-closing.
        lastTag = std::move (tag);

        for (;;)
        {
            const auto before = pos;
            skipSpace();
            if (atEnd())
                return false;

            if (text[pos] == '>')
            {
                ++pos;
                empty = false;
                return true;
            }
            if (startsWith ("/>"))
            {
                pos += 2;
                empty = true;
                return true;
            }
            // No white space was consumed since the tag name or the previous value's closing
            // quote, so "<a x='1'y='2'>" fails.
            if (pos == before) // attributes must be separated by white space
                return false;

            std::string attribute;
            if (! name (attribute))
                return false;
            skipSpace();
            if (atEnd() || text[pos] != '=')
                return false;
            ++pos;
            skipSpace();
            if (atEnd() || (text[pos] != '"' && text[pos] != '\''))
                return false;

            const char quote = text[pos++];
            std::string value;
            for (;;)
            {
                // A raw '<' in a value is refused, as is reaching the end before the closing
                // quote.
                if (atEnd() || text[pos] == '<')
                    return false;
                const char c = text[pos++];
                if (c == quote)
                    break;
                if (c == '&')
                {
                    if (! entity (value))
                        return false;
                }
                else
                    value += c;
            }

            // A repeated attribute name is stored twice; Element::find returns the first.
            if (keep != nullptr)
                keep->attributes.emplace_back (std::move (attribute), std::move (value));
        }
    }

    // Everything between the root's start tag and its end tag, without recursion.
    bool content (const std::string& rootTag)
    {
        // An explicit stack of open tag names stands in for recursion, bounded by maximumDepth.
        std::vector<std::string> open { rootTag };

        while (! open.empty())
        {
            if (atEnd())
                return false;

            const char c = text[pos];
            // Entities in text are validated, but their decoded characters are discarded.
            if (c == '&')
            {
                ++pos;
                std::string ignored;
                if (! entity (ignored))
                    return false;
            }
            else if (c != '<')
                ++pos;
            else if (const Markup markup = skipMarkup (true); markup != Markup::none)
            {
                if (markup == Markup::unclosed)
                    return false;
            }
            else if (startsWith ("</"))
            {
                pos += 2;
                std::string tag;
                // The end tag must match the innermost open tag exactly, case included.
                if (! name (tag) || tag != open.back())
                    return false;
                skipSpace();
                if (atEnd() || text[pos] != '>')
                    return false;
                ++pos;
                open.pop_back();
            }
            else
            {
                bool empty = false;
                if (! startTag (nullptr, empty))
                    return false;
                if (! empty)
                {
                    // Only elements that will be pushed count toward the depth; self-closing
                    // children never do.
                    if ((int) open.size() >= maximumDepth)
                        return false;
                    open.push_back (lastTag);
                }
            }
        }

        return true;
    }

    std::string_view text;
    std::size_t pos = 0;
    std::string lastTag;
};
} // namespace

bool isStrictUtf8 (std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size())
    {
        const auto lead = static_cast<unsigned char> (text[i]);
        if (lead < 0x80)
        {
            ++i;
            continue;
        }

        // The second byte's range rules out overlong forms (E0, F0), surrogates (ED) and
        // code points past U+10FFFF (F4); C0, C1 and F5 up never start a sequence.
        int extra = 0;
        // low and high bound the second byte only; any later byte must lie in 0x80 to 0xBF.
        unsigned char low = 0x80, high = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) extra = 1;
        else if (lead == 0xE0) { extra = 2; low = 0xA0; }
        else if (lead == 0xED) { extra = 2; high = 0x9F; }
        else if (lead >= 0xE1 && lead <= 0xEF) extra = 2;
        else if (lead == 0xF0) { extra = 3; low = 0x90; }
        else if (lead == 0xF4) { extra = 3; high = 0x8F; }
        else if (lead >= 0xF1 && lead <= 0xF3) extra = 3;
        else
            return false;

        // There must be more than extra bytes from the lead on. Example: a lead of 0xE2 with two
        // bytes left gives 2 <= 2, so the text is refused.
        if (text.size() - i <= (std::size_t) extra)
            return false;

        for (int k = 1; k <= extra; ++k)
        {
            const auto c = static_cast<unsigned char> (text[i + (std::size_t) k]);
            if (c < (k == 1 ? low : 0x80) || c > (k == 1 ? high : 0xBF))
                return false;
        }
        i += (std::size_t) extra + 1;
    }
    return true;
}

const std::string* Element::find (std::string_view attributeName) const
{
    // A linear, case-sensitive search in document order.
    for (const auto& [key, value] : attributes)
        if (key == attributeName)
            return &value;
    return nullptr;
}

std::optional<Element> parse (std::string_view text)
{
    // Validating first means Reader's byte-wise name test only ever sees well-formed sequences.
    if (! isStrictUtf8 (text))
        return {};

    return Reader (text).document();
}
} // namespace StateXml
