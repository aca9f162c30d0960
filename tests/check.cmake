# The command-line check: in this process, and the program itself under an empty environment.
mota_test(check_test SOURCES check_test.cpp LIBS mota_test_support)
if(NOT WIN32)
  target_compile_definitions(check_test PRIVATE MOTA_EXE="$<TARGET_FILE:mota-lotw>")
  add_dependencies(check_test mota-lotw)
endif()
