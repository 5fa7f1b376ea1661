# Writes the owner's guide that the .deb ships as its README: the part of the
# top-level README between its two marks, under the README's title. The README
# stays the one source; the developer material around the marks stays out.
#   cmake -DREADME=README.md -DOUTPUT=guide.md -P cmake/owners-guide.cmake
cmake_minimum_required(VERSION 3.25)

set(start_mark "<!-- owner's guide:")
set(end_mark "<!-- end of the owner's guide -->")

file(READ "${README}" text)
string(FIND "${text}" "${start_mark}" start)
string(FIND "${text}" "${end_mark}" end)
string(FIND "${text}" "${start_mark}" last_start REVERSE)
string(FIND "${text}" "${end_mark}" last_end REVERSE)
if(start EQUAL -1 OR end EQUAL -1)
    message(FATAL_ERROR "${README} lacks the marks of the owner's guide (\"${start_mark}\", \"${end_mark}\")")
endif()
if(NOT start EQUAL last_start OR NOT end EQUAL last_end OR end LESS start)
    message(FATAL_ERROR "${README}: the owner's guide must be marked once, its start before its end")
endif()

# The guide begins on the line after the start mark.
string(SUBSTRING "${text}" ${start} -1 rest)
string(FIND "${rest}" "\n" line_end)
math(EXPR body_start "${start} + ${line_end} + 1")
math(EXPR body_length "${end} - ${body_start}")
string(SUBSTRING "${text}" ${body_start} ${body_length} body)
string(STRIP "${body}" body)

string(REGEX MATCH "^# [^\n]*" title "${text}")
if(NOT title)
    message(FATAL_ERROR "${README} does not begin with a title")
endif()
file(WRITE "${OUTPUT}" "${title}\n\n${body}\n")
