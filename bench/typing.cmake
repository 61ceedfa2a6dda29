# Keystrokes in the editor and the search field at 10 KiB, 10 MiB and 100 MiB, search bar open and
# closed: median, 90th percentile and maximum of a few hundred keys, the large sizes as ratios to
# 10 KiB measured in the same run.
add_executable(typing_benchmark ${CMAKE_CURRENT_LIST_DIR}/typing_benchmark.cpp)
target_link_libraries(typing_benchmark PRIVATE orvantel_test_support orvantel_ui Qt6::Test)
