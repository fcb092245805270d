# Installed layout and the Debian package (`cpack -G DEB`, run by scripts/package).
#
# The files a package needs beyond the program (icon renderings, the man page and the
# changelog, both gzipped, the AppStream data) are made by the target quorvel_package_data,
# which is not part of `all`: it needs rsvg-convert (librsvg2-bin). Installing therefore
# builds nothing by itself; build quorvel and quorvel_package_data first.
include(GNUInstallDirs)

# No page is named until the project has one of its own: the package's Homepage field and
# the AppStream page and screenshot are left out while this is empty.
set(QUORVEL_PROJECT_PAGE "" CACHE STRING
    "Project page named by the package; the AppStream screenshot is <page>/docs/screenshot.png")

set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(_src ${CMAKE_SOURCE_DIR}/packaging)
set(_out ${CMAKE_BINARY_DIR}/packaging)

# The newest changelog entry is the one place that names the release: its version must be
# the project's, and its maintainer and date go into the package, the man page and the
# AppStream data.
file(STRINGS ${_src}/changelog _changelog)
list(GET _changelog 0 _head)
if(NOT _head MATCHES "^quorvel \\(([^)]+)\\) ")
  message(FATAL_ERROR "packaging/changelog: first line is not an entry heading: ${_head}")
endif()
if(NOT CMAKE_MATCH_1 STREQUAL PROJECT_VERSION)
  message(FATAL_ERROR "packaging/changelog: newest entry is ${CMAKE_MATCH_1}, the project is ${PROJECT_VERSION}")
endif()
set(_trailer "")
foreach(_line IN LISTS _changelog)
  # The project has no mail address of its own yet, so the address is optional: a made-up
  # one would be worse than none (lintian's complaint is overridden in packaging/lintian-overrides).
  if(_line MATCHES "^ -- ([^<]+[^ <]( <[^>]+>)?)  [A-Z][a-z][a-z], ([0-9]+) ([A-Z][a-z][a-z]) ([0-9][0-9][0-9][0-9]) ")
    set(_trailer ${_line})
    break()
  endif()
endforeach()
if(NOT _trailer)
  message(FATAL_ERROR "packaging/changelog: the newest entry has no \" -- name [<mail>]  date\" line")
endif()
set(QUORVEL_MAINTAINER ${CMAKE_MATCH_1})
set(_day ${CMAKE_MATCH_3})
set(_month ${CMAKE_MATCH_4})
set(_year ${CMAKE_MATCH_5})
set(_months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
set(_month_names January February March April May June July August September October November December)
list(FIND _months ${_month} _m)
if(_m LESS 0)
  message(FATAL_ERROR "packaging/changelog: unknown month ${_month}")
endif()
list(GET _month_names ${_m} _month_name)
math(EXPR _m "${_m} + 1")
string(REGEX REPLACE "^([0-9])$" "0\\1" _m ${_m})
string(REGEX REPLACE "^([0-9])$" "0\\1" _day ${_day})
set(QUORVEL_RELEASE_DATE "${_year}-${_m}-${_day}")
set(QUORVEL_RELEASE_MONTH "${_month_name} ${_year}")

set(QUORVEL_METAINFO_PAGE "")
if(QUORVEL_PROJECT_PAGE)
  string(CONCAT QUORVEL_METAINFO_PAGE
    "  <url type=\"homepage\">${QUORVEL_PROJECT_PAGE}</url>\n"
    "  <screenshots>\n"
    "    <screenshot type=\"default\">\n"
    "      <caption>The main window receiving sensor readings as text</caption>\n"
    "      <image>${QUORVEL_PROJECT_PAGE}/docs/screenshot.png</image>\n"
    "    </screenshot>\n"
    "  </screenshots>\n")
endif()
configure_file(${_src}/quorvel.1.in ${_out}/quorvel.1 @ONLY)
configure_file(${_src}/quorvel.metainfo.xml.in ${_out}/quorvel.metainfo.xml @ONLY)

find_program(RSVG_CONVERT rsvg-convert)
if(NOT RSVG_CONVERT)
  set(RSVG_CONVERT rsvg-convert) # fails when used: install librsvg2-bin
endif()
find_program(GZIP gzip REQUIRED)
set(_icon_sizes 16 22 24 32 48 64 128 256)
set(_generated ${_out}/quorvel.1.gz ${_out}/changelog.gz)
add_custom_command(OUTPUT ${_out}/quorvel.1.gz
  COMMAND ${GZIP} -9nc ${_out}/quorvel.1 > ${_out}/quorvel.1.gz
  DEPENDS ${_out}/quorvel.1 VERBATIM)
add_custom_command(OUTPUT ${_out}/changelog.gz
  COMMAND ${GZIP} -9nc ${_src}/changelog > ${_out}/changelog.gz
  DEPENDS ${_src}/changelog VERBATIM)
foreach(_size IN LISTS _icon_sizes)
  set(_png ${_out}/icons/${_size}x${_size}/quorvel.png)
  add_custom_command(OUTPUT ${_png}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${_out}/icons/${_size}x${_size}
    COMMAND ${RSVG_CONVERT} -w ${_size} -h ${_size} -o ${_png} ${_src}/quorvel.svg
    DEPENDS ${_src}/quorvel.svg VERBATIM)
  list(APPEND _generated ${_png})
  install(FILES ${_png} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${_size}x${_size}/apps)
endforeach()
add_custom_target(quorvel_package_data DEPENDS ${_generated})

# Bind every symbol at start so the relocation table can be made read-only (Debian's
# hardening); the stripped copy also loses the compilers' .comment notes.
target_link_options(quorvel PRIVATE LINKER:-z,relro,-z,now)
install(TARGETS quorvel RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(CODE "
  if(CMAKE_INSTALL_DO_STRIP)
    execute_process(COMMAND ${CMAKE_OBJCOPY} --remove-section=.comment
                    \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/quorvel\"
                    COMMAND_ERROR_IS_FATAL ANY)
  endif()")
install(FILES ${_src}/quorvel.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${_src}/quorvel.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES ${_out}/quorvel.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${_out}/quorvel.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${_src}/copyright ${_out}/changelog.gz DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/quorvel)
install(FILES ${_src}/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME quorvel)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quorvel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${QUORVEL_MAINTAINER})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${QUORVEL_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
if(QUORVEL_PROJECT_PAGE)
  set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${QUORVEL_PROJECT_PAGE})
endif()
# Library dependencies come from the binary; Qt's platform plugins (the windowing glue) are
# only recommended by Qt itself, and the window cannot open without them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
# lrzsz runs the file protocols (XMODEM, YMODEM, ZMODEM); without it raw and text-line sends still work.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-dejavu-core, lrzsz")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "serial terminal for microcontroller work
Quorvel shows every byte received on a serial port as a character, a decimal
or a hexadecimal number, sends typed numbers and strings with a chosen line
ending, drives RTS and DTR, shows CTS and DSR, counts traffic, reports line
errors and highlights chosen values in the received text.
It keeps up with data floods at the speed of the line in every display mode.
Besides local serial devices it talks to loop://, rfc2217:// (for example
ser2net) and plain socket:// ports.")
include(CPack)
