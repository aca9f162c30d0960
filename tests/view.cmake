mota_test(view_test SOURCES view_widgets_test.cpp view_table_test.cpp view_panel_test.cpp LIBS mota_test_support)
target_compile_definitions(view_test PRIVATE MOTA_VERSION="${PROJECT_VERSION}")
mota_test(view_activity_test SOURCES view_activity_test.cpp LIBS mota_test_support)

# Dropping a file on the real window, which needs a virtual X server for the whole executable.
if(NOT WIN32)
add_executable(shell_drop_test shell_drop_test.cpp)
target_link_libraries(shell_drop_test PRIVATE mota_test_support GTest::gtest GTest::gtest_main)
target_compile_options(shell_drop_test PRIVATE -Wall -Wextra)
add_test(NAME shell_drop COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/xvfb-run.sh -s "-screen 0 1600x1000x24" $<TARGET_FILE:shell_drop_test>)
set_tests_properties(shell_drop PROPERTIES TIMEOUT 120 ENVIRONMENT "DBUS_SESSION_BUS_ADDRESS=disabled:")
endif()

mota_test(row_index_test THREADED SOURCES row_index_test.cpp LIBS mota_core)

# The real window drawn by each renderer: OpenGL 3.2, and the fallbacks when the GL version is
# forced below 3.2. mota_renderer_test(NAME ENVIRONMENT...)
add_executable(shell_renderer_test shell_renderer_test.cpp)
target_link_libraries(shell_renderer_test PRIVATE mota_test_support GTest::gtest GTest::gtest_main)
target_compile_options(shell_renderer_test PRIVATE ${MOTA_WARNINGS})
function(mota_renderer_test name)
  if(WIN32)
    add_test(NAME shell_renderer_${name} COMMAND shell_renderer_test)
  else()
    add_test(NAME shell_renderer_${name}
      COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/xvfb-run.sh -s "-screen 0 1600x1000x24" $<TARGET_FILE:shell_renderer_test>)
  endif()
  set_tests_properties(shell_renderer_${name} PROPERTIES TIMEOUT 120
    ENVIRONMENT "DBUS_SESSION_BUS_ADDRESS=disabled:;${ARGN}")
endfunction()
mota_renderer_test(gl)
if(WIN32)
  # Direct3D 11 over Wine's OpenGL 2.1 draws nothing and is passed over for Direct3D 9.
  mota_renderer_test(fallback "MESA_GL_VERSION_OVERRIDE=2.1;MOTA_EXPECT_RENDERER=SDL direct3d")
  # Both again with Windows' display scaling at 125 %, in a Wine prefix of their own (the setting
  # is the whole prefix's), one test at a time while it is made.
  set(scaled "MOTA_WINEPREFIX=${CMAKE_BINARY_DIR}/wine-125;MOTA_WINE_DPI=120")
  mota_renderer_test(gl_125 "${scaled}")
  mota_renderer_test(fallback_125 "MESA_GL_VERSION_OVERRIDE=2.1;MOTA_EXPECT_RENDERER=SDL direct3d;${scaled}")
  set_tests_properties(shell_renderer_gl_125 shell_renderer_fallback_125 PROPERTIES RESOURCE_LOCK wine-125)
  mota_test(windows_window_test SOURCES windows_window_test.cpp LIBS mota_app)
else()
  mota_renderer_test(fallback "MESA_GL_VERSION_OVERRIDE=2.1;MOTA_EXPECT_RENDERER=SDL opengl")
  mota_renderer_test(software
    "MESA_GL_VERSION_OVERRIDE=2.1;SDL_RENDER_DRIVER=software;MOTA_EXPECT_RENDERER=SDL software")
endif()
