# The editor, search bar, password prompt, About view and content view, with real key and mouse
# events on Qt's offscreen platform. Screenshots land in <build>/tests/ui/screenshots.
foreach(name editor_view search_bar_view password_prompt_view about_view content_view question_view
             widget_screenshots)
  add_executable(${name}_test ${CMAKE_CURRENT_LIST_DIR}/${name}_test.cpp ${CMAKE_CURRENT_LIST_DIR}/widget_test_support.h)
  target_include_directories(${name}_test PRIVATE ${PROJECT_SOURCE_DIR}/tests/markdown) # the shared cases
  target_link_libraries(${name}_test PRIVATE orvantel_ui orvantel_test_support Qt6::Test)
  add_test(NAME ui.${name} COMMAND ${name}_test)
  set_tests_properties(ui.${name} PROPERTIES ENVIRONMENT
    "QT_QPA_PLATFORM=offscreen;ORVANTEL_SCREENSHOT_DIR=${CMAKE_CURRENT_BINARY_DIR}/screenshots")
endforeach()
