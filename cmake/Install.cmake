# What `cmake --install` puts where, and the Debian package made from it.
include(GNUInstallDirs)

set(KORVEL_APP_ID "com.korvel.desktop")
set(KORVEL_MAINTAINER "Korvel <desktop@korvel.tw>")
# The day of this version's release; AppStream and the changelog carry it.
set(KORVEL_RELEASE_DATE "2026-12-17")
set(KORVEL_RELEASE_DATE_RFC2822 "Thu, 17 Dec 2026 00:00:00 +0800")
set(KORVEL_ICON_SIZES 16 24 32 48 64 128 256 512)

install(TARGETS korvel RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/data/${KORVEL_APP_ID}.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)

configure_file(data/${KORVEL_APP_ID}.metainfo.xml.in
               ${CMAKE_CURRENT_BINARY_DIR}/data/${KORVEL_APP_ID}.metainfo.xml @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/data/${KORVEL_APP_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# The theme's sizes, scaled from the one drawing at build time.
add_executable(icon_sizes tools/icon_sizes.cpp)
target_compile_options(icon_sizes PRIVATE ${KORVEL_WARNINGS})
target_link_libraries(icon_sizes PRIVATE PNG::PNG)
set(_icon_dir ${CMAKE_CURRENT_BINARY_DIR}/icons)
set(_icon_files "")
foreach(size IN LISTS KORVEL_ICON_SIZES)
  list(APPEND _icon_files ${_icon_dir}/${size}.png)
  install(FILES ${_icon_dir}/${size}.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
          RENAME ${KORVEL_APP_ID}.png)
endforeach()
add_custom_command(OUTPUT ${_icon_files}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${_icon_dir}
  COMMAND icon_sizes ${CMAKE_CURRENT_SOURCE_DIR}/icons/icon.png ${_icon_dir} ${KORVEL_ICON_SIZES}
  DEPENDS icon_sizes ${CMAKE_CURRENT_SOURCE_DIR}/icons/icon.png
  COMMENT "Scaling icons/icon.png to the icon theme's sizes")

# Debian wants the changelog and the manual page compressed, without a
# time stamp, and a copyright file beside the docs.
set(_data ${CMAKE_CURRENT_BINARY_DIR}/data)
configure_file(data/changelog.in ${_data}/changelog @ONLY)
configure_file(data/korvel.1 ${_data}/korvel.1 COPYONLY)
foreach(doc changelog korvel.1)
  add_custom_command(OUTPUT ${_data}/${doc}.gz
    COMMAND gzip -9nkf ${_data}/${doc}
    DEPENDS ${_data}/${doc})
endforeach()
add_custom_target(korvel_data ALL DEPENDS ${_icon_files} ${_data}/changelog.gz ${_data}/korvel.1.gz)
install(FILES ${_data}/changelog.gz ${CMAKE_CURRENT_SOURCE_DIR}/data/copyright
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${_data}/korvel.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME korvel)
set(CPACK_PACKAGE_VENDOR Korvel)
set(CPACK_PACKAGE_CONTACT "${KORVEL_MAINTAINER}")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${KORVEL_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${KORVEL_SERVICE_URL}")
# The program runs the web engine's sandbox helpers itself, to know before
# any page loads that they work.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "bubblewrap, xdg-dbus-proxy")
# The program opens links with xdg-open and writes Chinese texts.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils, fonts-noto-cjk")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "desktop edition of the Korvel stock price-alert service")
set(CPACK_PACKAGE_DESCRIPTION
  "Korvel desktop shows the Korvel price-alert service for Taiwan-listed stocks
in a window of its own, floats a small quote window above the others, keeps an
icon in the tray and shows the service's price alerts as desktop
notifications.")
include(CPack)
