# The editor as an LV2 X11 UI, built into the bundle beside the DSP binary and
# exporting only lv2ui_descriptor. Included from lv2/CMakeLists.txt.
set(ZOR_LV2_UI_BUNDLE ${CMAKE_BINARY_DIR}/lv2/zorava-reverb.lv2)
add_library(zorava-reverb-ui MODULE ${CMAKE_CURRENT_LIST_DIR}/ui.cpp)
set_target_properties(zorava-reverb-ui PROPERTIES PREFIX "" LIBRARY_OUTPUT_DIRECTORY ${ZOR_LV2_UI_BUNDLE}
  LINK_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/ui.map)
target_include_directories(zorava-reverb-ui PRIVATE ${LV2_INCLUDE_DIRS})
target_link_libraries(zorava-reverb-ui PRIVATE zor_editor)
target_link_options(zorava-reverb-ui PRIVATE -Wl,-z,defs -Wl,--version-script=${CMAKE_CURRENT_LIST_DIR}/ui.map)

# Its test (tests/lv2_ui_test.cpp, linked with XTest by tests/CMakeLists.txt)
# reads the host's saved state with lilv and loads this binary. The test target
# is made in tests/, which may be read after this file: it is set up once the
# top-level directory is done.
function(zor_lv2_ui_test)
  if(NOT TARGET lv2_ui_test)
    return()
  endif()
  pkg_check_modules(ZOR_UI_LILV REQUIRED IMPORTED_TARGET lilv-0)
  target_link_libraries(lv2_ui_test PRIVATE PkgConfig::ZOR_UI_LILV)
  add_dependencies(lv2_ui_test zorava-reverb-ui)
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL zor_lv2_ui_test)
