# Fails when a subcommand or long option that a program's --help prints is
# missing from its manual page, naming each one.
#   cmake -DPROGRAM=<program> -DPAGE=<page.1> [-DSKIP=<subcommand;...>] -P check_man_page.cmake
# SKIP names subcommands whose options another page describes.

cmake_minimum_required(VERSION 3.25)

foreach(variable PROGRAM PAGE)
    if(NOT DEFINED ${variable})
        message(FATAL_ERROR "${variable} is not set")
    endif()
endforeach()
get_filename_component(program_name ${PROGRAM} NAME)
string(REGEX REPLACE "_cli$" "" program_name "${program_name}")

file(READ ${PAGE} page)
# The page spells a hyphen \- ; compare the plain words.
string(REPLACE "\\-" "-" page "${page}")
string(REGEX REPLACE "\\\\f[BIRP]" "" page "${page}")

function(help_of out)
    execute_process(COMMAND ${PROGRAM} ${ARGN} --help OUTPUT_VARIABLE text ERROR_VARIABLE errors
                    RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "${program_name} ${ARGN} --help ended with ${status}: ${errors}")
    endif()
    set(${out} "${text}" PARENT_SCOPE)
endfunction()

# What a pattern's group `group` matches on each entry line of one section of
# a help text: its header line, then the indented lines below it.
function(section_entries text header pattern group out)
    set(found)
    set(in_list FALSE)
    string(REPLACE "\n" ";" lines "${text}")
    foreach(line IN LISTS lines)
        if(line MATCHES "^${header}")
            set(in_list TRUE)
        elseif(in_list AND line MATCHES "${pattern}")
            list(APPEND found ${CMAKE_MATCH_${group}})
        elseif(NOT line MATCHES "^ ")
            set(in_list FALSE)
        endif()
    endforeach()
    set(${out} ${found} PARENT_SCOPE)
endfunction()

# Long options from the option column (-v,--verbose  or  --port TEXT), not from
# the texts around it.
function(options_of text out)
    section_entries("${text}" "Options:" "^  (-[A-Za-z0-9],)?(--[A-Za-z0-9][-A-Za-z0-9]*)" 2 found)
    set(${out} ${found} PARENT_SCOPE)
endfunction()

function(subcommands_of text out)
    section_entries("${text}" "Subcommands:" "^  ([a-z][-a-z0-9]*)( |$)" 1 found)
    set(${out} ${found} PARENT_SCOPE)
endfunction()

set(missing)
help_of(top)
options_of("${top}" options)
foreach(option IN LISTS options)
    if(NOT page MATCHES "(^|[^-A-Za-z0-9])${option}([^-A-Za-z0-9]|$)")
        list(APPEND missing "the option ${option} (${program_name} --help)")
    endif()
endforeach()
subcommands_of("${top}" subcommands)
foreach(subcommand IN LISTS subcommands)
    if(NOT page MATCHES "(^|[^-A-Za-z0-9])${program_name} ${subcommand}([^-A-Za-z0-9]|$)")
        list(APPEND missing "the subcommand \"${program_name} ${subcommand}\" (${program_name} --help)")
    endif()
    if(subcommand IN_LIST SKIP)
        continue()
    endif()
    help_of(sub_help ${subcommand})
    options_of("${sub_help}" sub_options)
    foreach(option IN LISTS sub_options)
        if(NOT page MATCHES "(^|[^-A-Za-z0-9])${option}([^-A-Za-z0-9]|$)")
            list(APPEND missing "the option ${option} (${program_name} ${subcommand} --help)")
        endif()
    endforeach()
endforeach()

if(missing)
    list(REMOVE_DUPLICATES missing)
    list(JOIN missing "\n  " text)
    message(FATAL_ERROR "${PAGE} lacks:\n  ${text}")
endif()
message(STATUS "${PAGE}: ${program_name}'s subcommands and options are all described")
