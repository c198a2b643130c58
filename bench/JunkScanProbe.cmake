# kxp-bench-junkscan: the whole junk scan once over the home of its environment, printing what it
# offers. The junk cleaner's tests run it too, so the test build makes it as well as the bench build.
if(NOT TARGET kxp-bench-junkscan)
  add_executable(kxp-bench-junkscan ${CMAKE_SOURCE_DIR}/bench/JunkScan.cpp)
  target_link_libraries(kxp-bench-junkscan PRIVATE KXPelorinCore)
  target_compile_definitions(kxp-bench-junkscan PRIVATE KXP_JUNKSCAN_BUNDLE="${KXP_BUNDLE_DIR}/KXPelorin.app")
  add_dependencies(kxp-bench-junkscan bundles)
  set_target_properties(kxp-bench-junkscan PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench/libexec)
endif()
