# docs/fleet.md shows the playbook and its template whole: each file of
# docs/fleet/ must stand in the page as a fenced block, byte for byte, so the
# page can never show a playbook other than the one the fleet test runs.
#   cmake -DDOC=docs/fleet.md -DFOLDER=docs/fleet -P this
cmake_minimum_required(VERSION 3.25)

file(READ "${DOC}" page)
file(GLOB files RELATIVE "${FOLDER}" "${FOLDER}/*")
list(SORT files)
if(NOT files)
    message(FATAL_ERROR "${FOLDER} holds no file")
endif()
set(failures "")
foreach(name IN LISTS files)
    file(READ "${FOLDER}/${name}" content)
    string(FIND "${page}" "\n${content}```\n" at)
    if(at EQUAL -1)
        string(APPEND failures "${DOC} does not show ${name} as it is (copy the file into its block)\n")
    endif()
endforeach()
if(failures)
    message(FATAL_ERROR "${failures}")
endif()
