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
