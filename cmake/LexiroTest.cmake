# lexiro_add_test(<name> SOURCES <files...> [LIBS <targets...>] [QML] [TIMEOUT <s>] [LABELS <l...>])
#
# Adds one Qt Test program as a CTest test. Every test runs through run-test.sh, which gives
# it a fresh private HOME and TMPDIR (removed afterwards), so no test ever touches the real
# home folder or a shared temporary folder. Tests run on the offscreen platform; QML tests
# also get the software scene graph.
set(LEXIRO_TEST_RUNNER ${CMAKE_CURRENT_LIST_DIR}/run-test.sh)

function(lexiro_add_test name)
    cmake_parse_arguments(T "QML" "TIMEOUT" "SOURCES;LIBS;LABELS;ARGS" ${ARGN})
    if(NOT T_TIMEOUT)
        set(T_TIMEOUT 120)
    endif()
    add_executable(${name} ${T_SOURCES})
    target_link_libraries(${name} PRIVATE ${T_LIBS} Qt5::Test)
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
    add_test(NAME ${name} COMMAND ${LEXIRO_TEST_RUNNER} $<TARGET_FILE:${name}> ${T_ARGS})
    set(env "QT_QPA_PLATFORM=offscreen" "LEXIRO_BIN_DIR=${CMAKE_BINARY_DIR}/bin"
            "LEXIRO_SOURCE_DIR=${PROJECT_SOURCE_DIR}"
            "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tools/lsan.supp:print_suppressions=0"
            "ASAN_OPTIONS=detect_leaks=1:abort_on_error=0"
            "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1"
            # Nothing a test does may reach a real host.
            "LEXIRO_UPDATE_URL=http://127.0.0.1:9/" "LEXIRO_LANGDATA_URL=http://127.0.0.1:9/"
            "LEXIRO_WEB_URL=http://127.0.0.1:9/")
    if(T_QML)
        list(APPEND env "QT_QUICK_BACKEND=software")
    endif()
    set_tests_properties(${name} PROPERTIES
        ENVIRONMENT "${env}"
        TIMEOUT ${T_TIMEOUT}
        LABELS "${T_LABELS}")
endfunction()

# lexiro_add_script_test(<name> SCRIPT <file> [ARGS ...] [TIMEOUT <s>] [LABELS ...])
# A shell-driven test (for example starting a built executable), with the same private
# HOME and TMPDIR as the Qt Test programs.
function(lexiro_add_script_test name)
    cmake_parse_arguments(T "" "SCRIPT;TIMEOUT" "ARGS;LABELS" ${ARGN})
    if(NOT T_TIMEOUT)
        set(T_TIMEOUT 120)
    endif()
    add_test(NAME ${name} COMMAND ${LEXIRO_TEST_RUNNER} /bin/bash ${T_SCRIPT} ${T_ARGS})
    set_tests_properties(${name} PROPERTIES
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QT_QUICK_BACKEND=software;LEXIRO_BIN_DIR=${CMAKE_BINARY_DIR}/bin;LEXIRO_SOURCE_DIR=${PROJECT_SOURCE_DIR};LEXIRO_UPDATE_URL=http://127.0.0.1:9/;LEXIRO_LANGDATA_URL=http://127.0.0.1:9/;LEXIRO_WEB_URL=http://127.0.0.1:9/;LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tools/lsan.supp:print_suppressions=0"
        TIMEOUT ${T_TIMEOUT}
        LABELS "${T_LABELS}")
endfunction()
