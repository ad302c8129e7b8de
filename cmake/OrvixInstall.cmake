# Installation (cmake --install) and the Debian package (cpack, packaging/README.md).
#
# The application's identifier is the stored bundle identifier of the main application, read here from the one
# constant the code uses (models/constants/ApplicationIdentifiers.h): the desktop entry, the AppStream data, the
# icon, the D-Bus service and the autostart entry are all named by it.
include(GNUInstallDirs)

file(STRINGS ${PROJECT_SOURCE_DIR}/models/constants/ApplicationIdentifiers.h bundle_line
  REGEX "QLatin1StringView mainApp\\{\"[^\"]+\"\\}")
string(REGEX REPLACE ".*mainApp\\{\"([^\"]+)\"\\}.*" "\\1" ORVIX_APP_ID "${bundle_line}")
if(NOT ORVIX_APP_ID MATCHES "^[a-z][a-z0-9]*(\\.[a-z][a-z0-9]*)+$")
  message(FATAL_ERROR "The main application's bundle identifier was not found: '${ORVIX_APP_ID}'")
endif()

# The release: the version is the project's, and packaging/changelog's latest entry must be that version; its date
# and its notes go to the AppStream data too, so that the two never disagree.
file(STRINGS ${PROJECT_SOURCE_DIR}/packaging/changelog changelog)
list(GET changelog 0 release_line)
if(NOT release_line MATCHES "^orvix \\(([^)]+)\\) ")
  message(FATAL_ERROR "packaging/changelog does not start with an entry of orvix: '${release_line}'")
endif()
set(ORVIX_RELEASE_VERSION ${CMAKE_MATCH_1})
if(NOT ORVIX_RELEASE_VERSION STREQUAL PROJECT_VERSION)
  message(FATAL_ERROR "packaging/changelog's latest entry is ${ORVIX_RELEASE_VERSION}, the project is "
    "${PROJECT_VERSION}: add an entry for the new version")
endif()
set(ORVIX_RELEASE_NOTES)
set(ORVIX_RELEASE_DATE)
foreach(line IN LISTS changelog)
  if(line MATCHES "^ -- .*  [A-Z][a-z][a-z], ([0-9][0-9]?) ([A-Z][a-z][a-z]) ([0-9][0-9][0-9][0-9]) ")
    set(day ${CMAKE_MATCH_1})
    set(year ${CMAKE_MATCH_3})
    set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
    list(FIND months ${CMAKE_MATCH_2} month)
    math(EXPR month "${month} + 1")
    if(month LESS 10)
      set(month 0${month})
    endif()
    math(EXPR day "${day}")
    if(day LESS 10)
      set(day 0${day})
    endif()
    set(ORVIX_RELEASE_DATE ${year}-${month}-${day})
    break()
  endif()
  if(line MATCHES "^  [*] (.*)$")
    string(APPEND ORVIX_RELEASE_NOTES "${CMAKE_MATCH_1} ")
  elseif(line MATCHES "^    (.*)$")
    string(APPEND ORVIX_RELEASE_NOTES "${CMAKE_MATCH_1} ")
  endif()
endforeach()
string(STRIP "${ORVIX_RELEASE_NOTES}" ORVIX_RELEASE_NOTES)
if(NOT ORVIX_RELEASE_DATE)
  message(FATAL_ERROR "packaging/changelog's latest entry has no dated trailer line")
endif()

# What is installed beside the program, named relative to its prefix: the kit's web engine module and sqlite-vec
# are found at ../lib/orvix from bin/ (fixed, not the multiarch library folder: they are Orvix's own, loaded by path),
# the document converter at ../libexec/orvix.
set(ORVIX_INSTALL_PRIVATE_LIBDIR lib/orvix)
set(ORVIX_INSTALL_HELPERDIR ${CMAKE_INSTALL_LIBEXECDIR}/orvix)
set(ORVIX_INSTALL_DOCDIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/orvix)

install(TARGETS orvix RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS markitdown_cli RUNTIME DESTINATION ${ORVIX_INSTALL_HELPERDIR})
install(TARGETS orvix_markdown_editors_engine LIBRARY DESTINATION ${ORVIX_INSTALL_PRIVATE_LIBDIR})
install(FILES ${PROJECT_BINARY_DIR}/lib/orvix/vec0.so DESTINATION ${ORVIX_INSTALL_PRIVATE_LIBDIR}
  PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
# sqlite-vec comes as its authors built it, with its symbol table: the installed copy keeps only what loading it
# needs, as the programs do (the build's copy stays the pinned one).
install(CODE "execute_process(COMMAND \"${CMAKE_STRIP}\" --strip-unneeded
  \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${ORVIX_INSTALL_PRIVATE_LIBDIR}/vec0.so\" COMMAND_ERROR_IS_FATAL ANY)")

# The desktop's files: one set for the installation, naming the installed program, and the entry scripts/run
# registers for a developer, naming the build's.
set(desktop_files ${PROJECT_BINARY_DIR}/desktop)
set(ORVIX_EXECUTABLE ${CMAKE_INSTALL_FULL_BINDIR}/orvix)
configure_file(${PROJECT_SOURCE_DIR}/orvix/desktop/orvix.desktop.in ${desktop_files}/install/${ORVIX_APP_ID}.desktop
  @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/orvix/desktop/orvix.service.in ${desktop_files}/install/${ORVIX_APP_ID}.service
  @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/orvix/desktop/orvix.metainfo.xml.in
  ${desktop_files}/install/${ORVIX_APP_ID}.metainfo.xml @ONLY)
set(ORVIX_EXECUTABLE ${PROJECT_BINARY_DIR}/orvix/orvix)
configure_file(${PROJECT_SOURCE_DIR}/orvix/desktop/orvix.desktop.in ${desktop_files}/build/${ORVIX_APP_ID}.desktop
  @ONLY)
install(FILES ${desktop_files}/install/${ORVIX_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/applications)
install(FILES ${desktop_files}/install/${ORVIX_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/metainfo)
install(FILES ${desktop_files}/install/${ORVIX_APP_ID}.service DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/dbus-1/services)

# The icon: the drawing itself, and the sizes that menus and docks without an SVG renderer take, drawn from it
# with librsvg at build time.
set(icon_source ${PROJECT_SOURCE_DIR}/orvix/images/orvix.svg)
install(FILES ${icon_source} DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/icons/hicolor/scalable/apps
  RENAME ${ORVIX_APP_ID}.svg)
find_program(ORVIX_RSVG_CONVERT rsvg-convert REQUIRED)
set(icon_pngs)
foreach(size 16 22 24 32 48 64 128 256 512)
  set(png ${desktop_files}/icons/${size}x${size}/${ORVIX_APP_ID}.png)
  add_custom_command(OUTPUT ${png}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${desktop_files}/icons/${size}x${size}
    COMMAND ${ORVIX_RSVG_CONVERT} --width ${size} --height ${size} --output ${png} ${icon_source}
    DEPENDS ${icon_source} VERBATIM)
  list(APPEND icon_pngs ${png})
  install(FILES ${png} DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/icons/hicolor/${size}x${size}/apps)
endforeach()
add_custom_target(orvix_icons DEPENDS ${icon_pngs})
add_dependencies(orvix orvix_icons)

# The changelog and the copyright, where Debian keeps a package's; the icon set's licence beside them; the manual
# page. Compressed without a time stamp, so that two builds of one tree give the same files.
set(changelog_gz ${desktop_files}/changelog.gz)
set(manual_gz ${desktop_files}/orvix.1.gz)
add_custom_command(OUTPUT ${changelog_gz}
  COMMAND gzip -9 -n -c ${PROJECT_SOURCE_DIR}/packaging/changelog > ${changelog_gz}
  DEPENDS ${PROJECT_SOURCE_DIR}/packaging/changelog VERBATIM)
add_custom_command(OUTPUT ${manual_gz}
  COMMAND gzip -9 -n -c ${PROJECT_SOURCE_DIR}/packaging/orvix.1 > ${manual_gz}
  DEPENDS ${PROJECT_SOURCE_DIR}/packaging/orvix.1 VERBATIM)
add_custom_target(orvix_documents DEPENDS ${changelog_gz} ${manual_gz})
add_dependencies(orvix orvix_documents)
install(FILES ${manual_gz} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${changelog_gz} ${PROJECT_SOURCE_DIR}/packaging/copyright DESTINATION ${ORVIX_INSTALL_DOCDIR})
install(FILES ${PROJECT_SOURCE_DIR}/third_party/tabler-icons/LICENSE DESTINATION ${ORVIX_INSTALL_DOCDIR}/tabler-icons)

# `cmake --install` and `cpack` take what the build made: only these targets need building first, not the tests.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

# The Debian package. Its dependencies on shared libraries are found by dpkg-shlibdeps from the binaries; what
# no binary links (the QML modules and Qt plugins loaded at run time, the programs run as helpers, the speech
# model's data) is named here.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME orvix)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR Brentavox)
set(CPACK_PACKAGE_CONTACT "Orvix developers <orvix@brentavox.com>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "speech to text and finished writing, in any application")
set(CPACK_PACKAGE_DESCRIPTION "Hold a key, speak, let go: what you said is typed into the application you were
using, and the clipboard is left as it was. Orvix transcribes on the computer,
with no account and no key, or with a cloud provider and the user's own key,
and can rewrite what was said for the active mode. Meetings with speakers and
notes, file and link transcription, and a searchable library come with it.")
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/package)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://orvix.brentavox.com)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# dpkg-shlibdeps looks up the libraries of the private folder's module among the package's own files.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${PROJECT_BINARY_DIR}/lib/orvix)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# CPack gives a package with shared objects under /usr/lib scripts that run ldconfig after installing and removing,
# which the private folder does not need (its two modules are loaded by path); lintian warns of them
# (maintscript-calls-ldconfig), and they are harmless.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qml6-module-qtquick, qml6-module-qtquick-controls, qml6-module-qtquick-layouts, \
qml6-module-qtquick-templates, qml6-module-qtquick-window, qml6-module-qtqml-workerscript, \
qml6-module-qt5compat-graphicaleffects, qml6-module-qtquick-particles, qml6-module-qtwebengine, \
qml6-module-qtwebchannel, libqt6svg6, pocketsphinx-en-us, ffmpeg")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-wayland, yt-dlp, pandoc, poppler-utils, xdg-utils, at-spi2-core, \
gnome-keyring | kwalletmanager")
include(CPack)
