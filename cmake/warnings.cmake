# Warnings every project target is built with; ZORVIA_WARNINGS_AS_ERRORS turns them into errors
# (the release preset and CI do).
#   -Wshadow                 a local that hides a member or an outer name is a classic slip
#   -Wnon-virtual-dtor       a class with virtual functions deleted through its base
#   -Woverloaded-virtual     an override that quietly hides the base's other overloads
#   -Wformat=2               printf-style formats checked, non-literal ones too
#   -Wimplicit-fallthrough   a switch case falling into the next without saying so
option(ZORVIA_WARNINGS_AS_ERRORS "Treat compiler warnings as errors" OFF)

function(zorvia_warnings target)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wshadow -Wnon-virtual-dtor
                           -Woverloaded-virtual -Wformat=2 -Wimplicit-fallthrough)
    # GCC 12 at -O2 and above reports std::string's own operator+ in libstdc++'s headers as an
    # overlapping memcpy (GCC bug 105329, fixed in 13): a false positive, nothing of ours.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
        target_compile_options(${target} PRIVATE -Wno-restrict)
    endif()
    # GoogleTest's INSTANTIATE_TEST_SUITE_P names its own parameter "info", the name its
    # documentation gives a test-name generator's argument, which every generator in the suites
    # follows: -Wshadow flags each one. It is left out for the files that instantiate suites.
    get_target_property(sources ${target} SOURCES)
    foreach(source IN LISTS sources)
        get_filename_component(path ${source} ABSOLUTE)
        if(source MATCHES "_test\\.cpp$" AND EXISTS ${path})
            file(STRINGS ${path} instantiates REGEX "INSTANTIATE_TEST_SUITE_P" LIMIT_COUNT 1)
            if(instantiates)
                set_property(SOURCE ${source} APPEND PROPERTY COMPILE_OPTIONS -Wno-shadow)
            endif()
        endif()
    endforeach()
    if(ZORVIA_WARNINGS_AS_ERRORS)
        target_compile_options(${target} PRIVATE -Werror)
    endif()
endfunction()
