# Bit-exact floating point on every build: no contraction into FMA, never fast-math.
add_compile_options(-ffp-contract=off -fno-fast-math)

# VELMOR_SANITIZE: a ';'-separated list handed to -fsanitize (address;undefined, thread).
set(VELMOR_SANITIZE "" CACHE STRING "Sanitizers to build with")
if(VELMOR_SANITIZE)
    string(REPLACE ";" "," _velmor_san "${VELMOR_SANITIZE}")
    add_compile_options(-fsanitize=${_velmor_san} -fno-omit-frame-pointer -fno-sanitize-recover=all)
    add_link_options(-fsanitize=${_velmor_san})
endif()

# Fuzz builds instrument everything for coverage; the fuzz targets add the libFuzzer driver.
if(VELMOR_BUILD_FUZZ)
    add_compile_options(-fsanitize=fuzzer-no-link)
endif()
