# Writes OUTPUT, a C++ source holding the SHA-256 of each engine the bundle
# ships (ENGINES, comma-separated file names in ENGINE_DIR). Run at build time
# whenever an engine changes; the file is rewritten only when a digest did.
string(REPLACE "," ";" engines "${ENGINES}")
set(rows "")
foreach(name IN LISTS engines)
  if(NOT EXISTS "${ENGINE_DIR}/${name}")
    message(FATAL_ERROR "shipped engine ${ENGINE_DIR}/${name} is missing")
  endif()
  file(SHA256 "${ENGINE_DIR}/${name}" digest)
  string(APPEND rows "    {\"${name}\", \"${digest}\"},\n")
endforeach()
file(WRITE "${OUTPUT}.new" "// Made by cmake/shipped_engines.cmake from the engines the build ships.
#include \"core/utils/cmd/shipped_engines.h\"

namespace velmorant {

std::span<const ShippedEngine> shippedEngines()
{
    static constexpr ShippedEngine kEngines[] = {
${rows}    };
    return kEngines;
}

} // namespace velmorant
")
file(COPY_FILE "${OUTPUT}.new" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.new")
