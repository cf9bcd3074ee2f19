# The build's version: the project's version, and in a git tree the commits since and the commit
# itself, so two builds can be told apart and a newer one is also the greater Debian version:
#   0.2.0+git.<commits>.<short hash>
# from `git describe` when a v<version> tag is reachable (commits since the tag), else from the
# count of commits. Outside a git tree (a source tarball) the plain project version.
# Also sets KAVELRPT_BUILD_DATE (the commit's date, RFC 2822, for the changelog): a build of the
# same commit is the same, whenever it runs.
set(KAVELRPT_BUILD_VERSION ${PROJECT_VERSION})
string(TIMESTAMP KAVELRPT_BUILD_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
find_package(Git QUIET)
if(GIT_FOUND)
    execute_process(COMMAND ${GIT_EXECUTABLE} rev-parse --short=10 HEAD
        WORKING_DIRECTORY ${PROJECT_SOURCE_DIR} OUTPUT_VARIABLE _hash
        RESULT_VARIABLE _rc OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if(_rc EQUAL 0 AND _hash)
        execute_process(COMMAND ${GIT_EXECUTABLE} describe --tags --long --match "v[0-9]*" --abbrev=10 HEAD
            WORKING_DIRECTORY ${PROJECT_SOURCE_DIR} OUTPUT_VARIABLE _describe
            RESULT_VARIABLE _drc OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
        if(_drc EQUAL 0 AND _describe MATCHES "-([0-9]+)-g[0-9a-f]+$")
            set(_count ${CMAKE_MATCH_1})
        else()
            execute_process(COMMAND ${GIT_EXECUTABLE} rev-list --count HEAD
                WORKING_DIRECTORY ${PROJECT_SOURCE_DIR} OUTPUT_VARIABLE _count
                OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
        endif()
        set(KAVELRPT_BUILD_VERSION "${PROJECT_VERSION}+git.${_count}.${_hash}")
        execute_process(COMMAND ${GIT_EXECUTABLE} log -1 --format=%cD HEAD
            WORKING_DIRECTORY ${PROJECT_SOURCE_DIR} OUTPUT_VARIABLE KAVELRPT_BUILD_DATE
            OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
        # A new commit or checkout configures again, so the version follows the tree.
        execute_process(COMMAND ${GIT_EXECUTABLE} rev-parse --path-format=absolute --git-path logs/HEAD
            WORKING_DIRECTORY ${PROJECT_SOURCE_DIR} OUTPUT_VARIABLE _head_log
            OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
        execute_process(COMMAND ${GIT_EXECUTABLE} rev-parse --path-format=absolute --git-path HEAD
            WORKING_DIRECTORY ${PROJECT_SOURCE_DIR} OUTPUT_VARIABLE _head
            OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
        foreach(_f ${_head_log} ${_head})
            if(EXISTS ${_f})
                set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_f})
            endif()
        endforeach()
    endif()
endif()
message(STATUS "kavelrpt version ${KAVELRPT_BUILD_VERSION}")
# For the packaging scripts (the MSI takes its version from it).
file(WRITE ${PROJECT_BINARY_DIR}/version.txt "${KAVELRPT_BUILD_VERSION}\n")
