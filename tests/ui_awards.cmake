# The awards view and the widgets it is drawn with, through the headless driver.
mota_test(ui_awards_test SOURCES awards_view_test.cpp LIBS mota_test_support)
