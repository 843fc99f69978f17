# A manual page as plain text for Windows, in the page's Windows form (the
# register "windows" set): no overstriking or escape sequences for bold and
# underline, and CR LF line ends.
#   cmake -DGROFF=groff -DPAGE=objrub.1 -DTEXT=objrub.txt -P render_text_page.cmake
execute_process(
  COMMAND ${GROFF} -rwindows=1 -man -Tascii -P-c -P-b -P-o -P-u ${PAGE}
  OUTPUT_VARIABLE text
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "groff could not render ${PAGE}")
endif()
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE ${TEXT} "${text}")
