# Typing with the search bar open and thousands of matches highlighted: the cost of one keystroke
# (key event to finished render) at 10 MB as a ratio to the same at 10 KB, measured in one run.
add_executable(typing_benchmark ${CMAKE_CURRENT_LIST_DIR}/typing_benchmark.cpp)
target_link_libraries(typing_benchmark PRIVATE orvantel_ui Qt6::Test benchmark::benchmark)
