# velmor_add_windowed_test(NAME <name> COMMAND <program> [<arg>...])
#
# Registers a CTest test whose program opens windows: it runs on a private virtual X display
# (xvfb-run -a picks a free display number, so such tests can run in parallel). Without
# xvfb-run the test is still registered, but disabled with a warning, so that properties set
# on it afterwards keep working and CTest reports it as not run.
find_program(XVFB_RUN xvfb-run)

function(velmor_add_windowed_test)
    cmake_parse_arguments(PARSE_ARGV 0 ARG "" "NAME" "COMMAND")

    if(NOT ARG_NAME OR NOT ARG_COMMAND)
        message(FATAL_ERROR "velmor_add_windowed_test needs NAME and COMMAND")
    endif()

    if(XVFB_RUN)
        add_test(NAME ${ARG_NAME} COMMAND ${XVFB_RUN} -a -s "-screen 0 1024x768x24" ${ARG_COMMAND})
    else()
        message(WARNING "xvfb-run not found: ${ARG_NAME} needs a display and is disabled")
        add_test(NAME ${ARG_NAME} COMMAND ${ARG_COMMAND})
        set_tests_properties(${ARG_NAME} PROPERTIES DISABLED TRUE)
    endif()
endfunction()
