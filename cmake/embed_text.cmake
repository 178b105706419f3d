# Writes OUTPUT, a C++ source whose function FUNCTION (in NAMESPACE) returns
# the text of INPUT, so the program carries the file instead of reading it
# at run time. Run with cmake -P at build time.
file(READ "${INPUT}" text)
set(delimiter "lorvane_embedded")
string(FIND "${text}" ")${delimiter}\"" clash)
if(NOT clash EQUAL -1)
  message(FATAL_ERROR "${INPUT} contains the raw string delimiter \")${delimiter}\"")
endif()
# A string literal may be at most 64 KiB in portable C++; pieces of 16 KiB
# joined at compile time keep well below that.
string(LENGTH "${text}" length)
set(pieces "")
set(offset 0)
while(offset LESS length)
  string(SUBSTRING "${text}" ${offset} 16384 piece)
  string(APPEND pieces "    R\"${delimiter}(${piece})${delimiter}\"\n")
  math(EXPR offset "${offset} + 16384")
endwhile()
file(WRITE "${OUTPUT}.tmp" "// Generated from ${INPUT} at build time; do not edit.\n#include <string_view>\n\nnamespace ${NAMESPACE} {\n\nstd::string_view ${FUNCTION}() {\n  static constexpr char kText[] =\n${pieces}    \"\";\n  return {kText, sizeof kText - 1};\n}\n\n}  // namespace ${NAMESPACE}\n")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
