# End-to-end tests: the real pelorin binary on a private Xvfb, driven with xdotool, with loopback
# peers on ports the system picks. Each test starts its own X server, so they can run in parallel.
# Needs the TEST_PACKAGES of scripts/deps.sh (Xvfb, xdotool, xclip, xmodmap, python3; for a11y,
# which reads the window over AT-SPI on a private D-Bus session, dbus, at-spi2-core and
# python3-pyatspi).
find_package(Python3 3.9 REQUIRED COMPONENTS Interpreter)

foreach(scenario startup connect_tcp listen_tcp connect_refused connect_udp flood_tcp access_keys
                 a11y a11y_keyboard a11y_flood http_get bytes_with_escapes new_lines_tcp
                 follow_tcp follow_from_the_top_tcp times_tcp kinds_tcp kept_bytes_tcp window_grows
                 accept_out_of_descriptors save_tcp clear_tcp hex_tcp)
    add_test(NAME e2e_${scenario}
             COMMAND Python3::Interpreter ${CMAKE_CURRENT_SOURCE_DIR}/e2e/run.py
                     --binary $<TARGET_FILE:pelorin> --limit 100 ${scenario})
    set_tests_properties(e2e_${scenario} PROPERTIES LABELS e2e TIMEOUT 120)
endforeach()
