pelorin_add_test(tst_message_log_view SOURCES tst_message_log_view.cpp LIBS pelorin_program
                 LABELS gui)
pelorin_add_test(tst_log_cursor SOURCES tst_log_cursor.cpp LIBS pelorin_main_window LABELS unit)
pelorin_add_test(tst_shown_characters SOURCES tst_shown_characters.cpp LIBS pelorin_program
                 LABELS gui)
pelorin_add_test(tst_log_clipboard SOURCES tst_log_clipboard.cpp LIBS pelorin_main_window
                 LABELS gui)
