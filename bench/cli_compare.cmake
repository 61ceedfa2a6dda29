# `cmake --build <dir> --target cli_compare`: kryp against gpg and age on one 100 MB file.
if(TARGET kryp)
  add_custom_target(cli_compare
    COMMAND ${CMAKE_CURRENT_LIST_DIR}/cli_compare.sh $<TARGET_FILE:kryp>
    DEPENDS kryp
    USES_TERMINAL
    COMMENT "kryp vs gpg --symmetric and age -p")
endif()
