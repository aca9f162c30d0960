# Settings and data directory, linked against the application library: App::save_settings
# lives in settings.cpp, and the sanitizer build's type checks need App's type information.
set(MOTA_SETTINGS_LIBS mota_app)

mota_test(settings_test
  SOURCES settings_file_test.cpp settings_dir_test.cpp
  LIBS ${MOTA_SETTINGS_LIBS})

if(NOT WIN32)
# The credential store test runs in a private D-Bus session with an unlocked keyring daemon,
# as one CTest entry for the whole executable.
add_executable(settings_keyring_test settings_keyring_test.cpp)
target_link_libraries(settings_keyring_test PRIVATE ${MOTA_SETTINGS_LIBS} GTest::gtest GTest::gtest_main)
target_include_directories(settings_keyring_test PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_CURRENT_SOURCE_DIR})
target_compile_options(settings_keyring_test PRIVATE -Wall -Wextra)
add_test(NAME settings_keyring
  COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/with-keyring.sh $<TARGET_FILE:settings_keyring_test>)
set_tests_properties(settings_keyring PROPERTIES TIMEOUT 60)
endif()
