# The system libraries Debian's JUCE is built to use instead of its bundled copies. On Linux
# JUCE adds libpng and libjpeg itself; for Windows they come from the MinGW builds made by
# tools/windows/mingw-libs.sh (VELMOR_MINGW_PREFIX), and zlib from Debian's MinGW package.
if(NOT VELMOR_MINGW_PREFIX)
    message(FATAL_ERROR "Set VELMOR_MINGW_PREFIX to the MinGW libpng/libjpeg prefix (tools/windows.sh does)")
endif()

find_path(VELMOR_MINGW_PNG_INCLUDE png.h PATHS ${VELMOR_MINGW_PREFIX}/include NO_DEFAULT_PATH REQUIRED)
find_library(VELMOR_MINGW_PNG libpng16.a PATHS ${VELMOR_MINGW_PREFIX}/lib NO_DEFAULT_PATH REQUIRED)
find_library(VELMOR_MINGW_JPEG libjpeg.a PATHS ${VELMOR_MINGW_PREFIX}/lib NO_DEFAULT_PATH REQUIRED)
find_library(VELMOR_MINGW_ZLIB libz.a REQUIRED)

add_library(velmor_windows_image_libraries INTERFACE)
target_include_directories(velmor_windows_image_libraries INTERFACE ${VELMOR_MINGW_PNG_INCLUDE})
# libpng needs zlib after it on the static link line.
target_link_libraries(velmor_windows_image_libraries INTERFACE
    ${VELMOR_MINGW_PNG} ${VELMOR_MINGW_JPEG} ${VELMOR_MINGW_ZLIB})
