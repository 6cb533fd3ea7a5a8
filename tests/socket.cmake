# The real socket component against loopback peers.
pelorin_add_test(tst_net_socket
    SOURCES tst_net_socket.cpp socket_test_support.h fake_resolver.h
    LIBS pelorin_socket LABELS component)
pelorin_add_test(tst_net_socket_udp
    SOURCES tst_net_socket_udp.cpp socket_test_support.h
    LIBS pelorin_socket LABELS component)
pelorin_add_test(tst_utf8_stream SOURCES tst_utf8_stream.cpp LIBS pelorin_socket LABELS unit)
pelorin_add_test(tst_net_socket_ending
    SOURCES tst_net_socket_ending.cpp socket_test_support.h
    LIBS pelorin_socket LABELS component)
pelorin_add_test(tst_receive_buffer SOURCES tst_receive_buffer.cpp LIBS pelorin_socket LABELS unit)
pelorin_add_test(tst_socket_errors SOURCES tst_socket_errors.cpp LIBS pelorin_socket LABELS unit)
