# Bundle layout: KXPelorin.app/Contents/{Info.plist, MacOS, Frameworks, Helpers, Resources},
# the companion inside Contents/Library/LoginItems, the installer tool beside the bundle.
set(KXP_MAIN_ID "com.orb.solvane.web")
set(KXP_TRAY_ID "com.orb.solvane.webtray")
set(KXP_APP_CONTENTS ${KXP_BUNDLE_DIR}/KXPelorin.app/Contents)
set(KXP_TRAY_CONTENTS ${KXP_APP_CONTENTS}/Library/LoginItems/KXPelorinMenu.app/Contents)

function(kxp_write_info_plist out id name)
  set(KXP_PLIST_ID ${id})
  set(KXP_PLIST_NAME ${name})
  configure_file(${CMAKE_SOURCE_DIR}/cmake/Info.plist.in ${out} @ONLY)
endfunction()

function(kxp_assemble_bundles)
  # The frameworks find each other beside themselves, in the bundle as in the build folder.
  foreach(lib PLPlatform PLLib)
    if(TARGET ${lib})
      set_target_properties(${lib} PROPERTIES INSTALL_RPATH "$ORIGIN" BUILD_WITH_INSTALL_RPATH ON)
    endif()
  endforeach()
  kxp_write_info_plist(${KXP_APP_CONTENTS}/Info.plist ${KXP_MAIN_ID} KXPelorin)
  set(cmds)
  set(deps)
  foreach(lib PLPlatform PLLib)
    if(TARGET ${lib})
      list(APPEND cmds COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:${lib}> ${KXP_APP_CONTENTS}/Frameworks/)
      list(APPEND deps ${lib})
    endif()
  endforeach()
  if(TARGET KXPelorin)
    list(APPEND cmds COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:KXPelorin> ${KXP_APP_CONTENTS}/MacOS/)
    list(APPEND deps KXPelorin)
  endif()
  foreach(helper kxp-script-helper kxp-privileged-helper kxp-system-profiler)
    if(TARGET ${helper})
      list(APPEND cmds COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:${helper}> ${KXP_APP_CONTENTS}/Helpers/)
      list(APPEND deps ${helper})
    endif()
  endforeach()
  # The companion's resources: the default table of each language (so it has languages), then
  # its own tables and images.
  list(APPEND cmds COMMAND ${CMAKE_COMMAND} -E copy_directory ${CMAKE_SOURCE_DIR}/KXPelorinMenu/Resources ${KXP_TRAY_CONTENTS}/Resources)
  foreach(language en zh-Hans)
    list(APPEND cmds COMMAND ${CMAKE_COMMAND} -E copy_if_different
      ${CMAKE_SOURCE_DIR}/KXPelorin/Resources/Localization/${language}/Localizable.json
      ${KXP_TRAY_CONTENTS}/Resources/Localization/${language}/Localizable.json)
  endforeach()
  # Pictures of the main application's controls that the companion's cards and boxes reuse.
  foreach(image icon_overview_clean_memory icon_overview_clean_memory_hlight icon_overview_clean_memory_disable
          icon_overview_purge_icon icon_overview_soft_item_info first_logo)
    list(APPEND cmds COMMAND ${CMAKE_COMMAND} -E copy_if_different
      ${CMAKE_SOURCE_DIR}/KXPelorin/Resources/Images/${image}.svg ${KXP_TRAY_CONTENTS}/Resources/Images/${image}.svg)
  endforeach()
  # Pictures the companion's windows share with the main application.
  foreach(image icon_common_close.svg)
    list(APPEND cmds COMMAND ${CMAKE_COMMAND} -E copy_if_different
      ${CMAKE_SOURCE_DIR}/KXPelorin/Resources/Images/${image} ${KXP_TRAY_CONTENTS}/Resources/Images/${image})
  endforeach()
  if(TARGET KXPelorinMenu)
    kxp_write_info_plist(${KXP_TRAY_CONTENTS}/Info.plist ${KXP_TRAY_ID} KXPelorinMenu)
    list(APPEND cmds COMMAND ${CMAKE_COMMAND} -E make_directory ${KXP_TRAY_CONTENTS}/MacOS
      COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:KXPelorinMenu> ${KXP_TRAY_CONTENTS}/MacOS/)
    list(APPEND deps KXPelorinMenu)
  endif()
  if(TARGET KXPelorinInstaller)
    list(APPEND cmds COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:KXPelorinInstaller> ${KXP_BUNDLE_DIR}/)
    list(APPEND deps KXPelorinInstaller)
  endif()
  add_custom_target(bundles ALL
    COMMAND ${CMAKE_COMMAND} -E make_directory ${KXP_APP_CONTENTS}/MacOS ${KXP_APP_CONTENTS}/Frameworks ${KXP_APP_CONTENTS}/Helpers
    COMMAND ${CMAKE_COMMAND} -E copy_directory ${CMAKE_SOURCE_DIR}/KXPelorin/Resources ${KXP_APP_CONTENTS}/Resources
    ${cmds}
    COMMENT "Assembling bundles in ${KXP_BUNDLE_DIR}"
    VERBATIM)
  if(deps)
    add_dependencies(bundles ${deps})
  endif()
endfunction()

# Executables inside the bundle find the frameworks relative to themselves, and only there: the
# bundle is what ships, and no build folder may stay on the search path of a program run as root.
function(kxp_bundle_rpath target rel)
  set_target_properties(${target} PROPERTIES INSTALL_RPATH "$ORIGIN/${rel}" BUILD_WITH_INSTALL_RPATH ON)
endfunction()
