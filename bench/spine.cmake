add_executable(bench_startup startup.cpp)
target_link_libraries(bench_startup PRIVATE mota_app mota_support)
# A relative folder would leave the generated files in the real user's data folder.
add_test(NAME bench_startup_refuses_a_relative_folder COMMAND bench_startup make relative-folder 10)
set_tests_properties(bench_startup_refuses_a_relative_folder PROPERTIES
  PASS_REGULAR_EXPRESSION "must be an absolute path"
  ENVIRONMENT "HOME=${CMAKE_CURRENT_BINARY_DIR}/no-home;XDG_CONFIG_HOME=relative-folder/home")
