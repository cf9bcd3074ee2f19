# Installed layout, relocatable (the programs find everything relative to themselves):
#   bin/kavelrpt, bin/kavelrpt-export              (src/app)
#   share/applications/kavelrpt.desktop            (src/app)
#   share/icons/hicolor/<size>/apps/kavelrpt.png   (src/app, drawn by the build)
#   share/kavelrpt/definitions/                    the shipped report definitions
#   share/kavelrpt/db/schema.sql                   the schema the program expects
#   share/doc/kavelrpt/                            README and the user documentation
install(DIRECTORY ${PROJECT_SOURCE_DIR}/definitions/ DESTINATION ${CMAKE_INSTALL_DATADIR}/kavelrpt/definitions
        FILES_MATCHING PATTERN "*.json")
install(FILES ${PROJECT_SOURCE_DIR}/db/schema.sql DESTINATION ${CMAKE_INSTALL_DATADIR}/kavelrpt/db)
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs)

# The Debian package: `cpack -G DEB` in the build folder (scripts/package builds Release and runs it).
set(KAVELRPT_MAINTAINER "kavelrpt developers <kavelrpt@example.com>"
    CACHE STRING "Maintainer line of the Debian package")
set(CPACK_PACKAGE_NAME kavelrpt)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${KAVELRPT_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "order reports and stock tools of a jewellery manufacturer")
set(CPACK_PACKAGE_DESCRIPTION
    "kavelrpt is the reports-and-tools desktop client of the order and stock database of a jewellery\n"
    "manufacturer: production order reports with preview, printing and the production order form\n"
    "workbook, and the mould stock, finished-goods stock and raw-material price tools. It reaches the\n"
    "database through Qt SQL (SQLite, PostgreSQL, or ODBC with libqt6sql6-odbc). kavelrpt-export\n"
    "writes an order's form without a window.")
string(REPLACE ";" "" CPACK_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${KAVELRPT_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The libraries the programs link come from dpkg-shlibdeps; the Qt plugins they load at run time
# (the X11 platform plugin, the SQL drivers) are named here, as no link names them; so is the
# cursor library the X11 plugin opens by name for the desktop's cursor theme.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, libqt6sql6-sqlite, libqt6sql6-psql, libxcursor1")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "libqt6sql6-odbc, unixodbc")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-noto-cjk | fonts-wqy-zenhei")  # names and descriptions may be Chinese
include(CPack)
