# Writes INPUT as `const unsigned char NAME[]` plus `const int NAMESize` into OUTPUT.
file(READ "${INPUT}" _hex HEX)
string(LENGTH "${_hex}" _len)
math(EXPR _bytes "${_len} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," _body "${_hex}")
string(REGEX REPLACE "((0x[0-9a-f][0-9a-f],){32})" "\\1\n    " _body "${_body}")
file(WRITE "${OUTPUT}.tmp"
"// Generated from ${NAME}.png; do not edit.\n"
"#include \"resources/EmbeddedImages.h\"\n\n"
"const unsigned char ${NAME}[] = {\n    ${_body}\n};\n"
"const int ${NAME}Size = ${_bytes};\n")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
