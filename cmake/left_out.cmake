# A part of the project left out because a package it needs is missing says
# so in one line when configuring, and is recorded: the reasons are kept in
# the cache (SKIRMOND_LEFT_OUT, one a list item) for `make test`, which with
# SKIRMOND_REQUIRE_ALL=1 stops on any of them instead of testing less.
#
#   skirmond_left_out(REASON...)   the pieces are joined as message() joins them
function(skirmond_left_out)
  string(JOIN "" reason ${ARGN})
  message(STATUS "${reason}")
  set_property(GLOBAL APPEND PROPERTY SKIRMOND_LEFT_OUT "${reason}")
endfunction()

# Called once every folder has been configured.
function(skirmond_record_left_out)
  get_property(reasons GLOBAL PROPERTY SKIRMOND_LEFT_OUT)
  set(SKIRMOND_LEFT_OUT "${reasons}" CACHE INTERNAL "The parts left out for a missing package, and why")
endfunction()
