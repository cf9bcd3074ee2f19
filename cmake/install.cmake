# Installed layout, relocatable (the programs find everything relative to themselves):
#   bin/kavelrpt, bin/kavelrpt-export              (src/app)
#   share/applications/kavelrpt.desktop            (src/app)
#   share/icons/hicolor/<size>/apps/kavelrpt.png   (src/app, drawn by the build)
#   share/kavelrpt/definitions/                    the shipped report definitions
#   share/kavelrpt/db/schema.sql, grants.sql       the schema the program expects, a clerk's privileges
#   share/doc/kavelrpt/                            README, the user documentation, copyright, changelog.gz
#   share/man/man1/kavelrpt.1.gz, kavelrpt-export.1.gz
#   share/metainfo/com.kavel.kavelrpt.metainfo.xml the AppStream description
install(DIRECTORY ${PROJECT_SOURCE_DIR}/definitions/ DESTINATION ${CMAKE_INSTALL_DATADIR}/kavelrpt/definitions
        FILES_MATCHING PATTERN "*.json")
install(FILES ${PROJECT_SOURCE_DIR}/db/schema.sql ${PROJECT_SOURCE_DIR}/db/grants.sql
        DESTINATION ${CMAKE_INSTALL_DATADIR}/kavelrpt/db)
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs PATTERN man EXCLUDE)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The rest is Debian's: the AppStream description, the changelog, the man pages and the package.
# On Windows the README holds what the man pages say, and scripts/windows makes the MSI.
if(WIN32)
    return()
endif()
# A stripped install (the package's) also drops the compiler's .comment and .note sections of the
# programs, as Debian's own strip step does; CMake's strip leaves them.
install(CODE "
    if(CMAKE_INSTALL_DO_STRIP)
        foreach(program kavelrpt kavelrpt-export)
            execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment --remove-section=.note
                \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/\${program}\"
                COMMAND_ERROR_IS_FATAL ANY)
        endforeach()
    endif()")
# What lintian reports of the package and why it stands (scripts/check-package fails on any other tag).
install(FILES ${PROJECT_SOURCE_DIR}/packaging/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
        RENAME kavelrpt)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/com.kavel.kavelrpt.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# The Debian package's maintainer: Debian's own DEBFULLNAME and DEBEMAIL when the builder has them
# set, else the project's maintainers. A site that repackages sets -DKAVELRPT_MAINTAINER=.
if(DEFINED ENV{DEBFULLNAME} AND DEFINED ENV{DEBEMAIL})
    set(_maintainer "$ENV{DEBFULLNAME} <$ENV{DEBEMAIL}>")
else()
    set(_maintainer "kavelrpt maintainers <kavelrpt@kavel.example>")
endif()
# A build folder configured before keeps the old placeholder in its cache; it gives way.
if(KAVELRPT_MAINTAINER STREQUAL "kavelrpt developers <kavelrpt@example.com>")
    unset(KAVELRPT_MAINTAINER CACHE)
endif()
set(KAVELRPT_MAINTAINER "${_maintainer}" CACHE STRING "Maintainer line of the Debian package")

# The changelog (Debian's format, its newest entry this build's version) and the man pages are
# installed compressed as Debian wants them: gzip -9n, no name or time stamp inside, so the same
# sources give the same bytes.
configure_file(${PROJECT_SOURCE_DIR}/packaging/changelog.in ${PROJECT_BINARY_DIR}/packaging/changelog @ONLY)
set(_gz_files)
foreach(_pair "${PROJECT_BINARY_DIR}/packaging/changelog|changelog.gz"
              "${PROJECT_SOURCE_DIR}/docs/man/kavelrpt.1|kavelrpt.1.gz"
              "${PROJECT_SOURCE_DIR}/docs/man/kavelrpt-export.1|kavelrpt-export.1.gz")
    string(REPLACE "|" ";" _pair "${_pair}")
    list(GET _pair 0 _in)
    list(GET _pair 1 _out)
    add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/packaging/${_out}
        COMMAND sh -c "gzip -9n -c \"$1\" >\"$2\"" sh ${_in} ${PROJECT_BINARY_DIR}/packaging/${_out}
        DEPENDS ${_in} VERBATIM)
    list(APPEND _gz_files ${PROJECT_BINARY_DIR}/packaging/${_out})
endforeach()
add_custom_target(kavelrpt-package-docs ALL DEPENDS ${_gz_files})
install(FILES ${PROJECT_BINARY_DIR}/packaging/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${PROJECT_BINARY_DIR}/packaging/kavelrpt.1.gz ${PROJECT_BINARY_DIR}/packaging/kavelrpt-export.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# The Debian package: `cpack -G DEB` in the build folder (scripts/package builds Release and runs it).
set(CPACK_PACKAGE_NAME kavelrpt)
set(CPACK_PACKAGE_VERSION ${KAVELRPT_BUILD_VERSION})
set(CPACK_PACKAGE_CONTACT ${KAVELRPT_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "order reports and stock tools of a jewellery manufacturer")
set(CPACK_PACKAGE_DESCRIPTION
    "kavelrpt is the reports-and-tools desktop client of the order and stock\n"
    "database of a jewellery manufacturer: production order reports with preview,\n"
    "printing and the production order form workbook, and the mould stock,\n"
    "finished-goods stock and raw-material price tools. It reaches the database\n"
    "through Qt SQL (SQLite, PostgreSQL, or ODBC with libqt6sql6-odbc).\n"
    "kavelrpt-export writes an order's form without a window.")
string(REPLACE ";" "" CPACK_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${KAVELRPT_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The libraries the programs link come from dpkg-shlibdeps, and with them libqt6gui6, which holds
# Debian 12's X11 platform plugin; the SQL drivers they load at run time are named here, as no link
# names them; so is the cursor library the X11 plugin opens by name for the desktop's cursor theme.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libqt6sql6-sqlite, libqt6sql6-psql, libxcursor1")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "libqt6sql6-odbc, unixodbc")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-noto-cjk | fonts-wqy-zenhei")  # names and descriptions may be Chinese
include(CPack)
