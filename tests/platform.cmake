# Platform services: the file browser and the manual lookup (plain tests), and the real GTK
# dialogs beside the real window, which need a virtual X server for the whole executable.
mota_test(platform_test
  SOURCES platform_browser_test.cpp platform_manual_test.cpp platform_dialog_frame_test.cpp process_test.cpp
  LIBS mota_test_support)
add_executable(manual_probe manual_probe.cpp)
target_link_libraries(manual_probe PRIVATE mota_test_support)
target_compile_options(manual_probe PRIVATE -Wall -Wextra)
target_compile_definitions(platform_test PRIVATE MANUAL_PROBE="$<TARGET_FILE:manual_probe>"
  MOTA_EXE="$<TARGET_FILE:mota-lotw>")
add_dependencies(platform_test manual_probe mota-lotw)

add_executable(dialog_test dialog_test.cpp)
target_link_libraries(dialog_test PRIVATE mota_test_support GTest::gtest GTest::gtest_main)
target_compile_options(dialog_test PRIVATE -Wall -Wextra)
# No session bus: GTK must not start one through X11 and leave it behind; its settings stay in memory.
set(MOTA_DIALOG_ENV "DBUS_SESSION_BUS_ADDRESS=disabled:;NO_AT_BRIDGE=1;GDK_BACKEND=x11;GTK_USE_PORTAL=0;GSETTINGS_BACKEND=memory")
add_test(NAME dialog_gtk
  COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/xvfb-run.sh -s "-screen 0 1600x1000x24" $<TARGET_FILE:dialog_test> --gtest_filter=GtkDialog.*)
add_test(NAME dialog_no_display
  COMMAND env -u DISPLAY -u WAYLAND_DISPLAY $<TARGET_FILE:dialog_test> --gtest_filter=NoDisplay.*)
set_tests_properties(dialog_gtk dialog_no_display PROPERTIES TIMEOUT 120 ENVIRONMENT "${MOTA_DIALOG_ENV}")

# The manuals in headless Chromium: no console message, no missing picture; screenshots of both
# are left in the build folder to look at.
add_test(NAME manuals_chromium
  COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/manual_check.sh ${CMAKE_BINARY_DIR}/docs ${CMAKE_CURRENT_BINARY_DIR}/manual-shots)
set_tests_properties(manuals_chromium PROPERTIES TIMEOUT 120)
