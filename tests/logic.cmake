mota_test(logic_test THREADED SOURCES logic_cty.cpp logic_compare.cpp logic_awards.cpp logic_demo.cpp logic_pool.cpp
  logic_activity.cpp logic_lotw_report.cpp logic_csv.cpp LIBS mota_core)
mota_test(logic_app_test SOURCES logic_app_demo.cpp LIBS mota_test_support)
