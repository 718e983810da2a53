# The desktop game as a Debian package (./kelpora package; docs/package.md): the game's program as
# /usr/bin/kelpora-wave, its assets and bake under /usr/share/kelpora-wave (found from the
# program's own place), a menu entry and icons drawn from the game's icon.
#
#   cmake --build build --target kelpora_play kelpora_icons
#   cpack --config build/CPackConfig.cmake -B build/package
#
# Only what is installed here goes in; cpack builds nothing itself (the driver builds the two
# targets first).
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

find_program(RSVG_CONVERT rsvg-convert)
set(KELPORA_ICON_SVG ${CMAKE_SOURCE_DIR}/assets/art/icon/kelpora-wave.svg)
set(KELPORA_ICON_SIZES 32 48 64 128 256 512)
set(icon_outputs)
if(RSVG_CONVERT)
  foreach(size ${KELPORA_ICON_SIZES})
    set(png ${CMAKE_BINARY_DIR}/icons/${size}x${size}/kelpora-wave.png)
    add_custom_command(OUTPUT ${png}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/icons/${size}x${size}
      COMMAND ${RSVG_CONVERT} -w ${size} -h ${size} -o ${png} ${KELPORA_ICON_SVG}
      DEPENDS ${KELPORA_ICON_SVG}
      COMMENT "Drawing the ${size} pixel icon"
      VERBATIM)
    list(APPEND icon_outputs ${png})
    install(FILES ${png} DESTINATION share/icons/hicolor/${size}x${size}/apps)
  endforeach()
else()
  message(WARNING "no rsvg-convert: the package's icons cannot be drawn (install librsvg2-bin)")
endif()
add_custom_target(kelpora_icons ALL DEPENDS ${icon_outputs})

install(TARGETS kelpora_play RUNTIME DESTINATION bin)
install(DIRECTORY ${CMAKE_BINARY_DIR}/assets/ DESTINATION share/kelpora-wave/assets PATTERN .staged EXCLUDE)
install(DIRECTORY ${KELPORA_BAKED_DIR}/atlas ${KELPORA_BAKED_DIR}/fonts DESTINATION share/kelpora-wave/baked)
install(FILES ${CMAKE_SOURCE_DIR}/src/frontends/desktop/kelpora-wave.desktop DESTINATION share/applications)
install(FILES ${KELPORA_ICON_SVG} DESTINATION share/icons/hicolor/scalable/apps)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kelpora-wave)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Kelpora")
set(CPACK_PACKAGE_CONTACT "Kelpora Wave developers <kelpora-wave@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "arcade surfing game drawn like a woodblock print")
set(CPACK_PACKAGE_DESCRIPTION "Kelpora Wave: the surfer rides a procession of waves that rise towards the viewer and sink down the screen, is thrown off crests, lands on higher waves and must keep climbing. Played with the mouse or a touch screen.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# SDL opens GL ES (or GL) and EGL at run time, where dpkg-shlibdeps cannot see it
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libegl1, libgles2 | libgl1, libgl1-mesa-dri")
find_program(DPKG_SHLIBDEPS dpkg-shlibdeps)
if(DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  string(APPEND CPACK_DEBIAN_PACKAGE_DEPENDS ", libsdl2-2.0-0, libopenal1, libstdc++6, libc6")
endif()
include(CPack)
