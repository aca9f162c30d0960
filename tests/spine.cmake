mota_test(spine_test SOURCES spine_test.cpp LIBS mota_test_support)
if(NOT WIN32)  # the real window under Xvfb; the Windows program's run is scripts/test-windows.sh
mota_test(window_test SERIAL SOURCES window_test.cpp LIBS mota_test_support)
target_compile_definitions(window_test PRIVATE MOTA_EXE="$<TARGET_FILE:mota-lotw>"
  MOTA_XVFB="${CMAKE_CURRENT_SOURCE_DIR}/xvfb-run.sh"
  MOTA_CARD_WINDOW="$<TARGET_FILE:card_window>" MOTA_CARD_PIXELS="$<TARGET_FILE:card_pixels>"
  MOTA_WINDOW_RUN="$<TARGET_FILE:window_run>")
add_dependencies(window_test mota-lotw card_window card_pixels window_run)
# The program's window as a user opens it: fitted to the screen, its window file kept.
add_executable(window_run window_run.cpp)
target_link_libraries(window_run PRIVATE mota_app)
target_include_directories(window_run PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_CURRENT_SOURCE_DIR})
target_compile_options(window_run PRIVATE -Wall -Wextra)
mota_test(odd_files_test THREADED SOURCES odd_files_test.cpp LIBS mota_test_support)
endif()
# A start on big files, through every threaded path, against the plain functions.
mota_test(app_threads_test THREADED SOURCES app_threads_test.cpp LIBS mota_test_support)
# Where the main window opens, as pure arithmetic over the displays' work areas.
mota_test(window_place_test SOURCES window_place_test.cpp LIBS mota_app)
