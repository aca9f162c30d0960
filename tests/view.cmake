mota_test(view_test SOURCES view_widgets_test.cpp view_table_test.cpp LIBS mota_test_support)
