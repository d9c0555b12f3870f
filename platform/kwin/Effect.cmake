# The KWin effect is built, with Qt 6, as a project of its own beside the Qt 5 program, and only
# where KWin 6's development files are installed: elsewhere nothing changes. Its D-Bus names follow
# the GNOME Shell extension's, so that moving the vendor's site renames them together:
#   D-Bus name    example.tintara.Tintara.KWinScreenColor
#   interface     example.tintara.Tintara.ScreenColor (the extension's)
#   object path   /example/tintara/Tintara/ScreenColor
set(TINTARA_KWIN_BUS_NAME "${reversed_domain}.Tintara.KWinScreenColor")
set(TINTARA_KWIN_INTERFACE "${TINTARA_GNOME_BUS_NAME}")
set(TINTARA_KWIN_OBJECT_PATH "${TINTARA_GNOME_OBJECT_PATH}")
set(TINTARA_KWIN_EFFECT_ID tintarascreencolor)

find_file(TINTARA_KWIN_CONFIG KWinConfig.cmake
    PATHS /usr/lib/${CMAKE_LIBRARY_ARCHITECTURE}/cmake/KWin /usr/lib/cmake/KWin
    NO_DEFAULT_PATH)
find_file(TINTARA_KWIN_GLOBALACCEL_CONFIG KF6GlobalAccelConfig.cmake
    PATHS /usr/lib/${CMAKE_LIBRARY_ARCHITECTURE}/cmake/KF6GlobalAccel /usr/lib/cmake/KF6GlobalAccel
    NO_DEFAULT_PATH)
if(TINTARA_KWIN_CONFIG AND TINTARA_KWIN_GLOBALACCEL_CONFIG)
    set(kwin_found ON)
else()
    set(kwin_found OFF)
endif()
option(TINTARA_BUILD_KWIN_EFFECT
    "Build the KWin effect (needs the development files of KWin 6 and KF6 GlobalAccel)"
    ${kwin_found})
if(TINTARA_BUILD_KWIN_EFFECT)
    option(TINTARA_BUILD_KWIN_TESTS "Build the KWin effect's unit tests" ${TINTARA_BUILD_TESTS})
    include(ExternalProject)
    set(TINTARA_KWIN_EFFECT_BUILD ${PROJECT_BINARY_DIR}/kwin-effect)
    ExternalProject_Add(tintara_kwin_effect
        SOURCE_DIR ${PROJECT_SOURCE_DIR}/platform/kwin/effect
        BINARY_DIR ${TINTARA_KWIN_EFFECT_BUILD}
        CMAKE_ARGS -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE}
            -DCMAKE_INSTALL_PREFIX=${CMAKE_INSTALL_PREFIX}
            -DCMAKE_CXX_COMPILER_LAUNCHER=${CMAKE_CXX_COMPILER_LAUNCHER}
            -DCMAKE_CXX_FLAGS=${CMAKE_CXX_FLAGS}
            -DCMAKE_SHARED_LINKER_FLAGS=${CMAKE_SHARED_LINKER_FLAGS}
            -DCMAKE_MODULE_LINKER_FLAGS=${CMAKE_MODULE_LINKER_FLAGS}
            -DTINTARA_WERROR=${TINTARA_WERROR}
            -DTINTARA_KWIN_TESTS=${TINTARA_BUILD_KWIN_TESTS}
            -DTINTARA_KWIN_BUS_NAME=${TINTARA_KWIN_BUS_NAME}
            -DTINTARA_KWIN_INTERFACE=${TINTARA_KWIN_INTERFACE}
            -DTINTARA_KWIN_OBJECT_PATH=${TINTARA_KWIN_OBJECT_PATH}
        BUILD_ALWAYS ON
        INSTALL_COMMAND "")
    if(TINTARA_BUILD_KWIN_TESTS)
        foreach(test tst_ScreenCorrection tst_OutputEncoding)
            add_test(NAME ${test} COMMAND ${TINTARA_KWIN_EFFECT_BUILD}/${test})
            set_tests_properties(${test} PROPERTIES LABELS unit ENVIRONMENT QT_QPA_PLATFORM=offscreen)
        endforeach()
    endif()
    install(CODE "execute_process(COMMAND \${CMAKE_COMMAND} --install ${TINTARA_KWIN_EFFECT_BUILD}
        --prefix \${CMAKE_INSTALL_PREFIX} COMMAND_ERROR_IS_FATAL ANY)")
endif()
