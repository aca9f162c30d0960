# The ADIF reader and writer (logic), and the App operations that write ADIF files.
mota_test(adif_test THREADED SOURCES adif_read_test.cpp adif_write_test.cpp LIBS mota_core)
target_include_directories(adif_test PRIVATE ${CMAKE_SOURCE_DIR}/fuzz)
if(NOT WIN32)  # a full disk played with setrlimit
  mota_test(adif_app_test THREADED SOURCES adif_app_test.cpp LIBS mota_test_support)
endif()

# The fuzz targets' seed corpora replayed by an ordinary build.
foreach(t fuzz_adif fuzz_adif_roundtrip)
  string(REPLACE "fuzz_" "" corpus ${t})
  add_executable(${t}_replay ${CMAKE_SOURCE_DIR}/fuzz/${t}.cpp)
  target_compile_definitions(${t}_replay PRIVATE MOTA_FUZZ_REPLAY)
  target_link_libraries(${t}_replay PRIVATE mota_core)
  add_test(NAME ${t}_replay COMMAND ${t}_replay ${CMAKE_SOURCE_DIR}/fuzz/corpus/${corpus})
endforeach()
