# The Debian package "kxpelorin" (scripts/package.sh makes it from a Release build): the assembled
# bundle and the installer tool under /opt/kxpelorin, root-owned and writable by nobody else, a
# launcher and an icon, and maintainer scripts that run the tool with the channel file's name.
set(KXP_CHANNEL "home" CACHE STRING "Distribution channel the package records at installation")
if(NOT KXP_CHANNEL MATCHES "^[A-Za-z0-9_-]+$")
  message(FATAL_ERROR "KXP_CHANNEL holds letters, digits, '_' and '-' only, not '${KXP_CHANNEL}'")
endif()
set(KXP_PACKAGE_MAINTAINER "KXPelorin developers <kxpelorin@localhost>" CACHE STRING "Maintainer field of the package")

set(KXP_PACKAGE_DIR ${CMAKE_BINARY_DIR}/packaging)
set(KXP_INSTALL_DIR opt/kxpelorin)
set(_kxp_program_mode OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(_kxp_file_mode OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
# Folders the install rules create on the way (opt/, usr/share/…).
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS ${_kxp_program_mode})

# The name the tool takes the channel from, in the form of an installer package's file name.
file(WRITE ${KXP_PACKAGE_DIR}/channel "KXPelorin+${KXP_CHANNEL}.deb\n")
foreach(script postinst prerm postrm)
  configure_file(${CMAKE_SOURCE_DIR}/packaging/debian/maintainer-script ${KXP_PACKAGE_DIR}/debian/${script}
    COPYONLY FILE_PERMISSIONS ${_kxp_program_mode})
endforeach()

install(DIRECTORY ${KXP_BUNDLE_DIR}/KXPelorin.app DESTINATION ${KXP_INSTALL_DIR}
  FILE_PERMISSIONS ${_kxp_file_mode}
  DIRECTORY_PERMISSIONS ${_kxp_program_mode}
  REGEX "/Contents/(MacOS|Helpers)/[^/]+$" PERMISSIONS ${_kxp_program_mode}
  REGEX "/Contents/Resources/Scripts/[^/]+$" PERMISSIONS ${_kxp_program_mode})
install(PROGRAMS ${KXP_BUNDLE_DIR}/KXPelorinInstaller DESTINATION ${KXP_INSTALL_DIR}
  PERMISSIONS ${_kxp_program_mode})
install(FILES ${KXP_PACKAGE_DIR}/channel DESTINATION ${KXP_INSTALL_DIR} PERMISSIONS ${_kxp_file_mode})
install(FILES ${CMAKE_SOURCE_DIR}/packaging/com.orb.solvane.web.desktop DESTINATION usr/share/applications
  PERMISSIONS ${_kxp_file_mode})
install(FILES ${CMAKE_SOURCE_DIR}/packaging/icons/com.orb.solvane.web.svg
  DESTINATION usr/share/icons/hicolor/scalable/apps PERMISSIONS ${_kxp_file_mode})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kxpelorin)
# The same version the programs compare updates with and the windows show.
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Disk maintenance: junk cleaner, large and duplicate files, uninstaller")
set(CPACK_PACKAGE_DESCRIPTION "KXPelorin finds junk files, large files and duplicate files and removes
 applications with what they left behind; a tray companion shows live statistics.")
set(CPACK_PACKAGING_INSTALL_PREFIX /)
set(CPACK_DEBIAN_PACKAGE_NAME kxpelorin)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${KXP_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Libraries from dpkg-shlibdeps (our own frameworks are private to the bundle); programs we run by path.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${KXP_INSTALL_DIR}/KXPelorin.app/Contents/Frameworks)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "pkexec, curl, xdg-utils")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
  ${KXP_PACKAGE_DIR}/debian/postinst ${KXP_PACKAGE_DIR}/debian/prerm ${KXP_PACKAGE_DIR}/debian/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
