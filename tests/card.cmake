# The QSL card: its painter and geometry, the banner's, and the card panel.
mota_test(card_test SOURCES card_paint_test.cpp card_panel_test.cpp LIBS mota_test_support)
# The program's window saving a card through a dialog answered by the command line.
add_executable(card_window card_window.cpp)
target_link_libraries(card_window PRIVATE mota_app)
target_include_directories(card_window PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_CURRENT_SOURCE_DIR})
target_compile_options(card_window PRIVATE -Wall -Wextra)
# The sample card at small widths in a real window, with the contrast of its thinnest marks.
add_executable(card_pixels card_pixels.cpp)
target_link_libraries(card_pixels PRIVATE mota_app)
target_include_directories(card_pixels PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_CURRENT_SOURCE_DIR})
target_compile_options(card_pixels PRIVATE -Wall -Wextra)
