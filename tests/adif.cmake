# The ADIF reader and writer (logic), and the App operations that write ADIF files.
mota_test(adif_test SOURCES adif_read_test.cpp adif_write_test.cpp ${CMAKE_SOURCE_DIR}/bench/gen_adif.cpp
  LIBS mota_core)
target_include_directories(adif_test PRIVATE ${CMAKE_SOURCE_DIR}/bench)
mota_test(adif_app_test SOURCES adif_app_test.cpp LIBS mota_test_support)
