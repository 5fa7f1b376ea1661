# The owner's guide that the .deb ships holds the owner's sections of the README
# and none of its developer material, and a README whose marks are missing or
# out of order stops the build instead of shipping half a guide.
#   cmake -DREADME=README.md -DEXTRACT=cmake/owners-guide.cmake -DWORK=dir -P this
cmake_minimum_required(VERSION 3.25)

function(extract readme output result_var)
    execute_process(COMMAND ${CMAKE_COMMAND} -DREADME=${readme} -DOUTPUT=${output} -P ${EXTRACT}
                    RESULT_VARIABLE result ERROR_VARIABLE error OUTPUT_QUIET)
    set(${result_var} "${result}" PARENT_SCOPE)
    set(extract_error "${error}" PARENT_SCOPE)
endfunction()

file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
set(failures "")

extract("${README}" "${WORK}/guide.md" result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "the owner's guide cannot be taken out of ${README}: ${extract_error}")
endif()
file(READ "${WORK}/guide.md" guide)

foreach(wanted "# Skylift\n" "## Before you start" "DA_MT3329_" "scat.txt" "~/.local/share/skylift"
        "dialout" "uaccess" "## Save your track log, then update" "skylift save-log"
        "--save-log" "## Several loggers at once" "skylift address" "## What each end means"
        "| 76 |" "| 130 |")
    string(FIND "${guide}" "${wanted}" at)
    if(at EQUAL -1)
        string(APPEND failures "the guide lacks \"${wanted}\"\n")
    endif()
endforeach()
# Developer material, and links that lead nowhere once installed.
foreach(unwanted "scripts/test" "scripts/demo" "docs/development.md" "tests/wine" "ctest"
        "## Builds" "## Device link" "<!--")
    string(FIND "${guide}" "${unwanted}" at)
    if(NOT at EQUAL -1)
        string(APPEND failures "the guide holds \"${unwanted}\"\n")
    endif()
endforeach()

set(start "<!-- owner's guide: from here -->\n")
set(end "<!-- end of the owner's guide -->\n")
set(case_names no_marks no_end end_first twice)
set(case_no_marks "# Skylift\n\ntext\n")
set(case_no_end "# Skylift\n\n${start}text\n")
set(case_end_first "# Skylift\n\n${end}text\n${start}")
set(case_twice "# Skylift\n\n${start}a\n${end}${start}b\n${end}")
foreach(name IN LISTS case_names)
    file(WRITE "${WORK}/${name}.md" "${case_${name}}")
    extract("${WORK}/${name}.md" "${WORK}/${name}-guide.md" result)
    if(result EQUAL 0)
        string(APPEND failures "a README with marks \"${name}\" gave a guide\n")
    endif()
endforeach()

if(failures)
    message(FATAL_ERROR "${failures}")
endif()
