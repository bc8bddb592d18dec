# Text files built into a program: each file becomes a header holding it as
# a std::string_view, regenerated whenever the file changes, so that a page's
# style or script is kept, read and checked as a file of its own.
#
#   skirmond_embed(TARGET NAMESPACE NAME FILE)
# gives TARGET the header <NAME.h> (in the build tree) that defines
#   inline constexpr std::string_view NAMESPACE::NAME
# with FILE's bytes.
function(skirmond_embed target namespace name file)
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/embedded)
  set(header ${dir}/${name}.h)
  add_custom_command(OUTPUT ${header}
    COMMAND ${CMAKE_COMMAND} -DINPUT=${file} -DOUTPUT=${header} -DNAMESPACE=${namespace} -DNAME=${name}
            -P ${PROJECT_SOURCE_DIR}/cmake/embed_file.cmake
    DEPENDS ${file} ${PROJECT_SOURCE_DIR}/cmake/embed_file.cmake
    COMMENT "Embedding ${name} from ${file}" VERBATIM)
  target_sources(${target} PRIVATE ${header})
  target_include_directories(${target} PRIVATE ${dir})
endfunction()
