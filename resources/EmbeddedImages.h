#pragma once

// The editor's artwork: one complete PNG file per array, decoded through juce::ImageCache.
extern const unsigned char temp1[];  extern const int temp1Size;
extern const unsigned char temp2[];  extern const int temp2Size;
extern const unsigned char temp3[];  extern const int temp3Size;
extern const unsigned char temp5[];  extern const int temp5Size;
extern const unsigned char temp6[];  extern const int temp6Size;
extern const unsigned char temp7[];  extern const int temp7Size;
extern const unsigned char temp8[];  extern const int temp8Size;
extern const unsigned char temp9[];  extern const int temp9Size;
extern const unsigned char temp10[]; extern const int temp10Size;
extern const unsigned char temp11[]; extern const int temp11Size;
extern const unsigned char temp12[]; extern const int temp12Size;
extern const unsigned char temp13[]; extern const int temp13Size;

// One PNG array with its length, the pair the image cache is asked with.
struct EmbeddedImage
{
    const unsigned char* data;
    const int& size;
};

// The same arrays under the names of what they show. A sprite stacks two frames, off above on.
namespace images
{
inline constexpr EmbeddedImage background { temp1, temp1Size };          // whole window, Turbo grilles dark
inline constexpr EmbeddedImage backgroundTurboLit { temp3, temp3Size };  // the same with the grilles lit
inline constexpr EmbeddedImage decibelPanel { temp2, temp2Size };        // read-out panel, decibel sign lit
inline constexpr EmbeddedImage decimalPoint { temp5, temp5Size };
inline constexpr EmbeddedImage digitStrip { temp10, temp10Size };        // 0 to 9, then the minus sign
inline constexpr EmbeddedImage logo { temp8, temp8Size };
inline constexpr EmbeddedImage railHighlight { temp7, temp7Size };       // reflections on the slider's rails
inline constexpr EmbeddedImage sliderThumb { temp12, temp12Size };
inline constexpr EmbeddedImage enableSprite { temp6, temp6Size };
inline constexpr EmbeddedImage turboSprite { temp13, temp13Size };
inline constexpr EmbeddedImage safeSprite { temp11, temp11Size };
inline constexpr EmbeddedImage monitorSprite { temp9, temp9Size };
} // namespace images
