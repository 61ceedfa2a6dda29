# The one user of Qt's private text storage, on whichever path this build compiled.
add_executable(raw_text_runs_test ${CMAKE_CURRENT_LIST_DIR}/raw_text_runs_test.cpp)
target_link_libraries(raw_text_runs_test PRIVATE orvantel_raw_text Qt6::Gui Qt6::Test)
add_test(NAME ui.raw_text_runs COMMAND raw_text_runs_test)
set_tests_properties(ui.raw_text_runs PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
