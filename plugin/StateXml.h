#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// A strict, linear-time reader for the saved state's XML text. It checks the whole document
// is well formed but keeps only what the state needs: the root element's tag and attributes.
// (The framework's parser can loop forever or recurse without bound on corrupt text, and a
// host must never hang or crash loading a damaged project.)
namespace StateXml
{
struct Element
{
    std::string tag;
    std::vector<std::pair<std::string, std::string>> attributes; // in document order, values decoded

    // The first attribute of that exact name, or null.
    const std::string* find (std::string_view name) const;
};

// Nesting deeper than this is refused rather than walked.
constexpr int maximumDepth = 256;

// True when `text` is UTF-8 in its shortest form, with no encoded surrogates and nothing
// above U+10FFFF.
bool isStrictUtf8 (std::string_view text);

// The root element of `text`, or nothing when the text is not a well-formed document:
// optional XML declaration, comments and processing instructions around one root element,
// which may hold text, CDATA, comments, processing instructions and child elements.
// Document type declarations are refused, and so is text that is not strict UTF-8.
// Whatever follows the root element is ignored.
std::optional<Element> parse (std::string_view text);
} // namespace StateXml
