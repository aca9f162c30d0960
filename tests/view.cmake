mota_test(view_test SOURCES view_widgets_test.cpp view_table_test.cpp view_panel_test.cpp LIBS mota_test_support)
mota_test(view_activity_test SOURCES view_activity_test.cpp LIBS mota_test_support)

# Dropping a file on the real window, which needs a virtual X server for the whole executable.
if(NOT WIN32)
add_executable(shell_drop_test shell_drop_test.cpp)
target_link_libraries(shell_drop_test PRIVATE mota_test_support GTest::gtest GTest::gtest_main)
target_compile_options(shell_drop_test PRIVATE -Wall -Wextra)
add_test(NAME shell_drop COMMAND xvfb-run -a -s "-screen 0 1600x1000x24" $<TARGET_FILE:shell_drop_test>)
set_tests_properties(shell_drop PROPERTIES TIMEOUT 120 ENVIRONMENT "DBUS_SESSION_BUS_ADDRESS=disabled:")
endif()

mota_test(row_index_test THREADED SOURCES row_index_test.cpp LIBS mota_core)
