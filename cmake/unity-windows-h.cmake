# <windows.h> defines macros over plain names (LoadBitmap, MessageBox) that
# other files of a unity batch use as method names, and WIN32_LEAN_AND_MEAN,
# once set by one file, leaves parts out for the next. Files that reach the
# Windows headers therefore compile on their own.
function(skylift_windows_h_outside_unity)
    if(NOT WIN32)
        return()
    endif()
    foreach(source ${ARGN})
        file(STRINGS ${source} reaches REGEX "#include [<\"](windows\\.h|platform/win32/)")
        if(reaches)
            set_source_files_properties(${source} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
        endif()
    endforeach()
endfunction()
