# Makes one manual page from a program's own --help with help2man, then compresses it as Debian
# wants (gzip -9n: no name or time stamp inside, so a rebuild gives the same bytes).
#   cmake -DHELP2MAN=... -DPROGRAM=... -DNAME=... -DVERSION=... -DINCLUDE=....h2m -DOUTPUT=....1 -P manpage.cmake
# The page is left uncompressed in OUTPUT as well, for the tests to read.
#
# The help is read under the C locale, so the page is English and the same on every machine;
# help2man names the program by its file name, so the build folder appears nowhere in it. A
# program with a window is started on Qt's offscreen platform, which needs no display; a
# sanitizer build's leak report at exit must not count as a failed run.
foreach(var HELP2MAN PROGRAM NAME VERSION INCLUDE OUTPUT)
    if(NOT DEFINED ${var})
        message(FATAL_ERROR "manpage.cmake: ${var} is not set")
    endif()
endforeach()

# A program whose --help covers its own options only may give the option that prints all of it
# (HELP_OPTION, e.g. every command's own help as well).
set(help_option)
if(DEFINED HELP_OPTION AND NOT HELP_OPTION STREQUAL "")
    set(help_option --help-option=${HELP_OPTION})
endif()
set(raw ${OUTPUT}.help2man)
execute_process(
    COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C LANG=C LANGUAGE= QT_QPA_PLATFORM=offscreen
            ASAN_OPTIONS=detect_leaks=0
            ${HELP2MAN} --no-info ${help_option} --name=${NAME} --version-string=${VERSION} --include=${INCLUDE}
            --output=${raw} ${PROGRAM}
    RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "help2man failed on ${PROGRAM}: ${result}")
endif()
file(READ ${raw} page)
file(REMOVE ${raw})

# The help's "Exit codes:" list is the page's EXIT STATUS section, after the options as manual
# pages have it; help2man would leave it a subsection of the description.
set(heading ".SS \"Exit codes:\"\n")
string(FIND "${page}" "${heading}" start)
if(start GREATER -1)
    string(LENGTH "${heading}" heading_length)
    math(EXPR body_start "${start} + ${heading_length}")
    string(SUBSTRING "${page}" ${body_start} -1 rest)
    string(FIND "${rest}" "\n.S" body_length)
    math(EXPR body_length "${body_length} + 1")
    string(SUBSTRING "${rest}" 0 ${body_length} codes)
    math(EXPR after "${body_start} + ${body_length}")
    string(SUBSTRING "${page}" 0 ${start} before)
    string(SUBSTRING "${page}" ${after} -1 rest)
    string(FIND "${rest}" ".SH OPTIONS\n" options)
    string(SUBSTRING "${rest}" ${options} -1 from_options)
    string(FIND "${from_options}" "\n.SH " next)
    math(EXPR next "${options} + ${next} + 1")
    string(SUBSTRING "${rest}" 0 ${next} through_options)
    string(SUBSTRING "${rest}" ${next} -1 tail)
    set(page "${before}${through_options}.SH \"EXIT STATUS\"\n${codes}${tail}")
endif()

file(WRITE ${OUTPUT} "${page}")
execute_process(COMMAND gzip -9 -n -f -k ${OUTPUT} RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "gzip failed on ${OUTPUT}: ${result}")
endif()
