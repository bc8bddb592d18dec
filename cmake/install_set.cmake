# The install set: every target that `cmake --install` copies. Targets are
# installed only through skirmond_install_targets, which also records them, so
# that skirmond_install_set (what `make install` and `make package` build)
# is always exactly what the install rules need; tests/install_rules.sh
# refuses a plain install(TARGETS ...) anywhere else.
#
#   skirmond_install_targets(TARGET... <install(TARGETS) arguments>)
function(skirmond_install_targets)
  set(targets "")
  foreach(arg IN LISTS ARGN)
    if(NOT TARGET "${arg}")
      break()
    endif()
    list(APPEND targets "${arg}")
  endforeach()
  install(TARGETS ${ARGN})
  set_property(GLOBAL APPEND PROPERTY SKIRMOND_INSTALLED_TARGETS ${targets})
endfunction()

# Files the install rules take from the build (generated man pages, ...) come
# from custom targets, recorded here for the same reason.
function(skirmond_install_depends)
  set_property(GLOBAL APPEND PROPERTY SKIRMOND_INSTALLED_TARGETS ${ARGN})
endfunction()

# Called once every folder has added its targets.
function(skirmond_add_install_set)
  get_property(targets GLOBAL PROPERTY SKIRMOND_INSTALLED_TARGETS)
  add_custom_target(skirmond_install_set)
  if(targets)
    add_dependencies(skirmond_install_set ${targets})
  endif()
endfunction()

# A file compressed as Debian ships documentation: gzip -9, without the name
# and time stamp, so that the same source gives the same bytes. Only where
# gzip is found (SKIRMOND_GZIP).
find_program(SKIRMOND_GZIP gzip)
function(skirmond_gzip source output)
  add_custom_command(OUTPUT ${output}
    COMMAND sh -c "\"$0\" -9n < \"$1\" > \"$2\"" ${SKIRMOND_GZIP} ${source} ${output}
    DEPENDS ${source} VERBATIM)
endfunction()
