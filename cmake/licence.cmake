# pwb_read_licence(): the holder line of LICENSE as PWB_COPYRIGHT ("2026
# The pwbtools authors") and the licence text after it as PWB_LICENCE_TEXT,
# in the caller's scope, so that what the packages say cannot disagree with
# the licence itself.
function(pwb_read_licence)
  set(licence_file ${PROJECT_SOURCE_DIR}/LICENSE)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${licence_file})
  file(READ ${licence_file} licence)
  if(NOT licence MATCHES "Copyright \\(c\\) ([^\n]+)\n\n(.+[^\n])\n*$")
    message(FATAL_ERROR "LICENSE: no copyright line followed by the licence")
  endif()
  set(PWB_COPYRIGHT ${CMAKE_MATCH_1} PARENT_SCOPE)
  set(PWB_LICENCE_TEXT ${CMAKE_MATCH_2} PARENT_SCOPE)
endfunction()
