# cmake -DINPUT=<module.spv> -DOUTPUT=<file.cpp> -DSYMBOL=<name> -P EmbedSpirv.cmake
# Writes the module as a word array and its TG::BespokeProgram record named SYMBOL.
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" digits)
math(EXPR bytes "${digits} / 2")
math(EXPR rest "${bytes} % 4")
if(bytes EQUAL 0 OR NOT rest EQUAL 0)
  message(FATAL_ERROR "${INPUT}: ${bytes} bytes is no SPIR-V module")
endif()
# Little-endian words: the four bytes of each word reversed into one hexadecimal literal.
string(REGEX REPLACE "(..)(..)(..)(..)" "0x\\4\\3\\2\\1u," words "${hex}")
string(REGEX REPLACE "([^,]*,[^,]*,[^,]*,[^,]*,[^,]*,[^,]*,[^,]*,[^,]*,)" "\\1\n   " words "${words}")
file(WRITE "${OUTPUT}.tmp"
"// Made at build time from ${INPUT}; do not edit.\n#include \"Graphics/Lighting/BespokePrograms.h\"\n\nnamespace TG {\nnamespace {\nconst UInt Words[] = {\n   ${words}\n};\n} // namespace\nextern const BespokeProgram ${SYMBOL}{Words, ${bytes}, \"${SYMBOL}\"};\n} // namespace TG\n")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
