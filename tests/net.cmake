# Network tests: loopback HTTP and HTTPS servers play LoTW and QRZ (their servers, cpp-httplib
# on OpenSSL, are built for Linux only).
if(NOT WIN32)
pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
find_package(OpenSSL REQUIRED)
set(MOTA_NET_TEST_LIBS PkgConfig::HTTPLIB OpenSSL::SSL OpenSSL::Crypto Threads::Threads)

mota_test(net_lotw SOURCES net_lotw.cpp LIBS mota_net ${MOTA_NET_TEST_LIBS})
mota_test(net_qrz SOURCES net_qrz.cpp LIBS mota_net ${MOTA_NET_TEST_LIBS})
endif()
# The decoder alone, without the rest of the application.
mota_test(net_image SOURCES net_image.cpp ${CMAKE_SOURCE_DIR}/src/platform/image_io.cpp
  ${CMAKE_SOURCE_DIR}/src/platform/files.cpp ${CMAKE_SOURCE_DIR}/src/platform/process.cpp
  ${CMAKE_SOURCE_DIR}/src/platform/executable.cpp LIBS mota_core imgui PkgConfig::PNG PkgConfig::JPEG PkgConfig::WEBP PkgConfig::SDL2_IMAGE GIF::GIF)
if(NOT WIN32)
  find_package(ZLIB REQUIRED)  # the big pictures of the memory test are made with it
  target_link_libraries(net_image PRIVATE ZLIB::ZLIB)
endif()
if(NOT WIN32)
mota_test(net_app SOURCES net_app.cpp net_activity.cpp LIBS mota_test_support ${MOTA_NET_TEST_LIBS})
# Ending the process with requests in flight, in a program of its own run many times over.
add_executable(exit_helper exit_helper.cpp)
target_link_libraries(exit_helper PRIVATE mota_test_support ${MOTA_NET_TEST_LIBS})
target_include_directories(exit_helper PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_CURRENT_SOURCE_DIR})
target_compile_options(exit_helper PRIVATE -Wall -Wextra)
mota_test(net_exit_test SOURCES net_exit_test.cpp LIBS mota_test_support)
target_compile_definitions(net_exit_test PRIVATE MOTA_EXIT_HELPER="$<TARGET_FILE:exit_helper>")
add_dependencies(net_exit_test exit_helper)
endif()
