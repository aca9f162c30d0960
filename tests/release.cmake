# The Windows release, read back on the build machine: the archive's contents and the program's
# resources (tests/*_check.sh); and the program's icon as Windows itself loads and draws it.
if(WIN32)
  add_test(NAME release_zip
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/release_zip_check.sh ${MOTA_RELEASE_ZIP} ${PROJECT_VERSION}
      $<TARGET_FILE:mota-lotw>)
  add_test(NAME exe_resources
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/exe_resources_check.sh $<TARGET_FILE:mota-lotw> ${PROJECT_VERSION})
  mota_test(windows_icon_test SOURCES windows_icon_test.cpp)
  target_compile_definitions(windows_icon_test PRIVATE MOTA_EXE="$<TARGET_FILE:mota-lotw>")
  add_dependencies(windows_icon_test mota-lotw)
endif()
