# The Windows program: a GUI-subsystem executable and a folder that runs as it is
# (dist/Tintara/), which the setup program packs.
set_target_properties(tintara PROPERTIES WIN32_EXECUTABLE ON)
# Icon, version information and manifest.
enable_language(RC)
set(TINTARA_ICON_FILE ${PROJECT_SOURCE_DIR}/resources/images/app/tintara.ico)
set(TINTARA_MANIFEST_FILE ${PROJECT_SOURCE_DIR}/platform/win/tintara.manifest)
configure_file(platform/win/tintara.rc.in ${CMAKE_BINARY_DIR}/tintara.rc @ONLY)
target_sources(tintara PRIVATE ${CMAKE_BINARY_DIR}/tintara.rc)
set_source_files_properties(${CMAKE_BINARY_DIR}/tintara.rc PROPERTIES
    OBJECT_DEPENDS "${TINTARA_ICON_FILE};${TINTARA_MANIFEST_FILE}")

set(TINTARA_DIST_DIR ${CMAKE_BINARY_DIR}/dist/Tintara)
get_target_property(tintara_qt_core_dll Qt5::Core IMPORTED_LOCATION_RELEASE)
get_filename_component(tintara_qt_bin_dir ${tintara_qt_core_dll} DIRECTORY)
get_filename_component(tintara_qt_prefix ${tintara_qt_bin_dir} DIRECTORY)

# Qt and the program share the compiler's C++ runtime, so its DLLs travel with them.
set(tintara_runtime_dlls)
foreach(dll libgcc_s_seh-1.dll libstdc++-6.dll libwinpthread-1.dll)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${dll}
        OUTPUT_VARIABLE dll_path OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT IS_ABSOLUTE "${dll_path}" OR NOT EXISTS "${dll_path}")
        find_file(dll_path ${dll} PATHS /usr/${TINTARA_MINGW_TRIPLET}/lib NO_DEFAULT_PATH)
    endif()
    if(NOT dll_path)
        message(FATAL_ERROR "The mingw-w64 runtime library ${dll} was not found")
    endif()
    list(APPEND tintara_runtime_dlls ${dll_path})
    unset(dll_path CACHE)
endforeach()

set(tintara_qt_dlls)
foreach(module Core Gui Widgets Network)
    list(APPEND tintara_qt_dlls $<TARGET_FILE:Qt5::${module}>)
endforeach()

# Every image of the program is PNG, which Qt Gui reads itself, so no image-format plugin is
# needed; the Vista style gives the dialogs the look of the system.
add_custom_target(tintara_dist ALL
    COMMAND ${CMAKE_COMMAND} -E make_directory ${TINTARA_DIST_DIR}/platforms ${TINTARA_DIST_DIR}/styles
    COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:tintara> ${tintara_qt_dlls}
            ${tintara_runtime_dlls} ${TINTARA_DIST_DIR}
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${tintara_qt_prefix}/plugins/platforms/qwindows.dll
            ${TINTARA_DIST_DIR}/platforms
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${tintara_qt_prefix}/plugins/styles/qwindowsvistastyle.dll
            ${TINTARA_DIST_DIR}/styles
    COMMAND ${CMAKE_STRIP} --strip-unneeded ${TINTARA_DIST_DIR}/tintara.exe
            ${TINTARA_DIST_DIR}/libgcc_s_seh-1.dll ${TINTARA_DIST_DIR}/libstdc++-6.dll
            ${TINTARA_DIST_DIR}/libwinpthread-1.dll
    DEPENDS tintara
    COMMENT "Collecting the runnable Windows folder in ${TINTARA_DIST_DIR}"
    VERBATIM)
