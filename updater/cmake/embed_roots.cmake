# Turns the PEM bundle INPUT into a C++ source OUTPUT defining updater::kBuiltinRoots.
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" hex_length)
if(hex_length EQUAL 0)
  message(FATAL_ERROR "root certificate bundle ${INPUT} is empty")
endif()
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
math(EXPR size "${hex_length} / 2")
file(WRITE "${OUTPUT}.tmp"
  "// Generated from ${INPUT}; do not edit.\n"
  "#include \"updater/builtin_roots.hpp\"\n"
  "namespace updater {\n"
  "const unsigned char kBuiltinRoots[] = {${bytes}};\n"
  "const std::size_t kBuiltinRootsSize = ${size};\n"
  "}  // namespace updater\n")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
