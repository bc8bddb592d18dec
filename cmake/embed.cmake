# Writes OUTPUT, a header that holds each of INPUTS (files, parted by |) as a
# string named after the file (serve.css: serve_css) in namespace NAMESPACE.
# Run as a build step (cmake -P), so that an edited file is embedded again.
string(REPLACE "|" ";" INPUTS "${INPUTS}")
set(text "// Made at build time from ${INPUTS}; edit those files instead.\n#pragma once\n\nnamespace ${NAMESPACE} {\n")
foreach(input IN LISTS INPUTS)
  file(READ "${input}" content)
  get_filename_component(base "${input}" NAME)
  string(MAKE_C_IDENTIFIER "${base}" identifier)
  string(APPEND text "inline constexpr const char* ${identifier} = R\"SKIRMOND_EMBED(${content})SKIRMOND_EMBED\";\n")
endforeach()
string(APPEND text "\n}  // namespace ${NAMESPACE}\n")
file(WRITE "${OUTPUT}.new" "${text}")
file(COPY_FILE "${OUTPUT}.new" "${OUTPUT}" ONLY_IF_DIFFERENT)
