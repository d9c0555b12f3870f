# Fails when any C++ file of the project differs from what clang-format makes of it.
find_program(CLANG_FORMAT NAMES clang-format clang-format-14 REQUIRED)
file(GLOB_RECURSE files
    ${SOURCE_DIR}/app/*.cpp ${SOURCE_DIR}/app/*.h ${SOURCE_DIR}/color/*.cpp ${SOURCE_DIR}/color/*.h
    ${SOURCE_DIR}/tray/*.cpp ${SOURCE_DIR}/tray/*.h ${SOURCE_DIR}/spells/*.cpp ${SOURCE_DIR}/spells/*.h
    ${SOURCE_DIR}/platform/*.cpp ${SOURCE_DIR}/platform/*.h ${SOURCE_DIR}/settings/*.cpp
    ${SOURCE_DIR}/settings/*.h ${SOURCE_DIR}/system/*.cpp ${SOURCE_DIR}/system/*.h ${SOURCE_DIR}/tests/*.cpp
    ${SOURCE_DIR}/tests/*.h ${SOURCE_DIR}/tools/*.cpp ${SOURCE_DIR}/bench/*.cpp)
execute_process(COMMAND ${CLANG_FORMAT} --dry-run --Werror ${files}
    RESULT_VARIABLE result ERROR_VARIABLE errors)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "clang-format finds unformatted code; run tools/format:\n${errors}")
endif()
