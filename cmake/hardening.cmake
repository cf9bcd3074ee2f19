# Every optimised build is hardened the way Debian hardens its packages: stack protector, fortified
# C library calls, read-only relocations bound at start (RELRO, BIND_NOW) and a position-independent
# executable. The flags are dpkg-buildflags' own where it is installed, else the same set written
# out. A debug build keeps none (fortify needs optimisation), nor do the sanitizer builds, which
# check memory their own way.
set(_kavel_optimised "$<NOT:$<CONFIG:Debug>>")
if(KAVELRPT_SANITIZE OR KAVELRPT_TSAN)
    return()
endif()
if(WIN32)
    # MinGW has the stack protector; its fortify needs libssp, and PE has no RELRO or BIND_NOW.
    add_compile_options("$<${_kavel_optimised}:-fstack-protector-strong>")
    add_link_options("$<${_kavel_optimised}:-fstack-protector-strong>")
    return()
endif()

set(_kavel_cpp -Wdate-time -D_FORTIFY_SOURCE=2)
set(_kavel_cxx -fstack-protector-strong -Wformat -Werror=format-security)
set(_kavel_ld -Wl,-z,relro -Wl,-z,now)
find_program(DPKG_BUILDFLAGS dpkg-buildflags)
if(DPKG_BUILDFLAGS)
    foreach(_kind CPPFLAGS CXXFLAGS LDFLAGS)
        execute_process(COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
                                ${DPKG_BUILDFLAGS} --get ${_kind}
                        OUTPUT_VARIABLE _flags OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE _rc)
        if(NOT _rc EQUAL 0)
            continue()
        endif()
        separate_arguments(_flags UNIX_COMMAND "${_flags}")
        # The build type chooses optimisation and debug information; the prefix map names the folder
        # dpkg-buildflags ran in, not this tree.
        list(FILTER _flags EXCLUDE REGEX "^(-g.*|-O.*|-ffile-prefix-map=.*|-fdebug-prefix-map=.*)$")
        if(_kind STREQUAL "CPPFLAGS")
            set(_kavel_cpp ${_flags})
        elseif(_kind STREQUAL "CXXFLAGS")
            set(_kavel_cxx ${_flags})
        else()
            set(_kavel_ld ${_flags})
        endif()
    endforeach()
endif()
foreach(_flag IN LISTS _kavel_cpp _kavel_cxx)
    add_compile_options("$<${_kavel_optimised}:${_flag}>")
endforeach()
foreach(_flag IN LISTS _kavel_ld)
    add_link_options("$<${_kavel_optimised}:${_flag}>")
endforeach()
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
include(CheckPIESupported)
check_pie_supported()
