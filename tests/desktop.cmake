# The window at high DPI and without Tahoma, the icons, the installed files and the Debian package.

# Each scale factor, with the fonts as installed and as on a machine without Tahoma.
add_executable(tst_frm_main_dpi main_window/tst_frm_main_dpi.cpp)
target_link_libraries(tst_frm_main_dpi PRIVATE Qt6::Test pelorin_program pelorin_warnings)
foreach(factor 1 1.5 2)
    foreach(fonts installed no_tahoma)
        set(name tst_frm_main_dpi_${factor}x_${fonts})
        string(REPLACE "." "_" name ${name})
        set(env "QT_QPA_PLATFORM=offscreen;QT_QPA_FONTDIR=/usr/share/fonts;QT_SCALE_FACTOR=${factor}")
        if(fonts STREQUAL "no_tahoma")
            list(APPEND env "TST_FRM_MAIN_DPI_FONTS=without_tahoma")
        endif()
        add_test(NAME ${name} COMMAND tst_frm_main_dpi)
        set_tests_properties(${name} PROPERTIES ENVIRONMENT "${env}" LABELS "gui;dpi")
    endforeach()
endforeach()

find_package(Qt6 6.4 REQUIRED COMPONENTS Svg)
pelorin_add_test(tst_desktop_icon SOURCES main_window/tst_desktop_icon.cpp
    LIBS pelorin_main_window Qt6::Svg LABELS desktop)
target_compile_definitions(tst_desktop_icon PRIVATE
    PELORIN_ICON_SVG="${PROJECT_SOURCE_DIR}/desktop/pelorin.svg")

# Installs into a scratch prefix and checks the layout and the desktop files.
add_test(NAME tst_install
    COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/desktop/check_install.sh
            ${PROJECT_BINARY_DIR} ${CMAKE_CURRENT_BINARY_DIR}/install-staging ${PELORIN_APP_ID})
set_tests_properties(tst_install PROPERTIES LABELS desktop)

# Builds the .deb from a release build of its own, and checks what it holds and depends on.
add_test(NAME tst_package
    COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/desktop/check_package.sh
            ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_BINARY_DIR}/package-build ${PELORIN_APP_ID})
set_tests_properties(tst_package PROPERTIES LABELS package TIMEOUT 600 RUN_SERIAL ON)
