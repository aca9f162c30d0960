# Paths that are not ASCII on every system; on Windows also its credential store and the program itself.
mota_test(paths_test SOURCES paths_test.cpp LIBS mota_app)
if(WIN32)
  # On Linux the store is tested in its own D-Bus session (settings.cmake).
  mota_test(credential_store_windows_test SOURCES credential_store_windows_test.cpp LIBS mota_app)
  # The program keeps one entry in the store, and every settings save of any test writes it (with
  # "remember" off it is cleared): the tests that read it back run alone.
  set_tests_properties(credential_store_windows_test settings_test paths_test PROPERTIES RUN_SERIAL TRUE)
endif()
if(WIN32)
  # The program under Wine on the test's display: run by scripts/test-windows.sh.
  mota_test(windows_program_test SOURCES windows_program_test.cpp LIBS mota_app)
  target_compile_definitions(windows_program_test PRIVATE MOTA_EXE="$<TARGET_FILE:mota-lotw>")
  add_dependencies(windows_program_test mota-lotw)
  # Its scaled-display case runs again in the Wine prefix at 125 % of the renderer tests (view.cmake).
  set_tests_properties(windows_program_test PROPERTIES
    ENVIRONMENT "MOTA_TEST_DATA=${CMAKE_CURRENT_SOURCE_DIR}/data;GTEST_FILTER=-WindowsProgramScaled.*")
  add_test(NAME windows_program_test_125 COMMAND windows_program_test)
  set_tests_properties(windows_program_test_125 PROPERTIES RESOURCE_LOCK wine-125 ENVIRONMENT
    "MOTA_TEST_DATA=${CMAKE_CURRENT_SOURCE_DIR}/data;GTEST_FILTER=WindowsProgramScaled.*;MOTA_WINEPREFIX=${CMAKE_BINARY_DIR}/wine-125;MOTA_WINE_DPI=120")
endif()
if(WIN32)
  # The real dialogs, answered through their own controls, beside the real window.
  mota_test(windows_dialog_test SOURCES windows_dialog_test.cpp LIBS mota_app)
endif()
