# Helpers for tests that need the harness: the test certificate, the fixed platform port, a
# fresh home per test, stand-ins for outside programs, a keyring of their own.
#
#   velto_add_e2e_test(NAME <name> COMMAND <cmd> [args...]
#                      [PROGRAM] [KEYRING] [SHARED_DISPLAY] [STAND_INS <prog>...] [TIMEOUT <s>]
#                      [RESOURCE_LOCK <lock>...] [ENVIRONMENT <VAR=value>...] [LABELS <l>...])
#       One CTest test running <cmd> in a fresh environment (tests/support/e2e-env).
#   velto_add_e2e_gtest(TARGET <driver> [same options but NAME/COMMAND])
#       Every case of a GoogleTest driver as a CTest test of its own, each in a fresh
#       environment.
#   velto_e2e_driver(<driver> <sources>... [LIBRARIES <lib>...])
#       A GoogleTest driver linked with the e2e support library; it knows the program's path
#       (VELTO_PROGRAM_PATH) and its own source folder (VELTO_TEST_SOURCE_DIR).
#
# Each test gets an X display of its own (Xvfb, openbox, and a session bus), so that no other
# test's windows, focus or drags change what it sees; SHARED_DISPLAY runs it on the display
# that scripts/test made instead. PROGRAM marks a test that starts the real program against
# the fake platform on the test build's fixed port: such tests run one at a time, and only in
# a test build (scripts/test makes one). KEYRING gives the test its own D-Bus session with an
# unlocked gnome-keyring.
# Tests that use the certificate without these helpers (in-process fake platform in a unit
# test) add: PROPERTIES FIXTURES_REQUIRED ${VELTO_TEST_PKI_FIXTURE}.

set(VELTO_TEST_SUPPORT_DIR ${CMAKE_CURRENT_LIST_DIR})
set(VELTO_TEST_PKI_DIR ${CMAKE_BINARY_DIR}/test-pki)
set(VELTO_TEST_PKI_FIXTURE velto_test_pki)
set(VELTO_E2E_ROOT ${CMAKE_BINARY_DIR}/e2e-home)
set(VELTO_PLATFORM_PORT_LOCK velto_platform_port)

# A test build points the program at the fake platform and trusts its certificate.
set(VELTO_TEST_BUILD OFF)
set(VELTO_TEST_PORT "")
if(VELTO_PLATFORM_HOST MATCHES "^[a-z0-9.-]+\\.localhost:([0-9]+)$")
  set(VELTO_TEST_PORT ${CMAKE_MATCH_1})
  if(VELTO_EXTRA_CA_FILE STREQUAL "${VELTO_TEST_PKI_DIR}/cert.pem")
    set(VELTO_TEST_BUILD ON)
  endif()
endif()
if(NOT VELTO_TEST_BUILD)
  message(STATUS "Not a test build (see scripts/test): tests that start the program are left out")
endif()

add_test(NAME harness.test_pki
         COMMAND ${VELTO_TEST_SUPPORT_DIR}/make-test-cert ${VELTO_TEST_PKI_DIR})
set_tests_properties(harness.test_pki PROPERTIES FIXTURES_SETUP ${VELTO_TEST_PKI_FIXTURE}
                     LABELS harness TIMEOUT 60)

# Shared by both forms: the wrapper's command line, and the tests' properties as variables
# (list-valued properties cannot travel through one flat list).
function(_velto_e2e_common)
  cmake_parse_arguments(E "PROGRAM;KEYRING;SHARED_DISPLAY" "TIMEOUT;NAME" "STAND_INS;RESOURCE_LOCK;ENVIRONMENT;LABELS" ${ARGN})
  set(launcher ${VELTO_TEST_SUPPORT_DIR}/e2e-env --root ${VELTO_E2E_ROOT})
  if(E_NAME)
    list(APPEND launcher --name ${E_NAME})
  endif()
  if(E_STAND_INS)
    string(REPLACE ";" "," stand_ins "${E_STAND_INS}")
    list(APPEND launcher --stand-ins ${stand_ins})
  endif()
  if(E_KEYRING)
    list(APPEND launcher --keyring)
  endif()
  if(NOT E_SHARED_DISPLAY)
    list(APPEND launcher --own-display)
  endif()
  list(APPEND launcher --)

  if(NOT E_TIMEOUT)
    set(E_TIMEOUT 120)
  endif()
  set(locks ${E_RESOURCE_LOCK})
  if(E_PROGRAM)
    list(APPEND locks ${VELTO_PLATFORM_PORT_LOCK})
  endif()
  set(env VELTO_TEST_PKI_DIR=${VELTO_TEST_PKI_DIR} NO_AT_BRIDGE=1 ${E_ENVIRONMENT})
  if(VELTO_TEST_PORT)
    list(APPEND env VELTO_TEST_PORT=${VELTO_TEST_PORT})
  endif()
  set(e2e_launcher "${launcher}" PARENT_SCOPE)
  set(e2e_timeout ${E_TIMEOUT} PARENT_SCOPE)
  set(e2e_locks "${locks}" PARENT_SCOPE)
  set(e2e_env "${env}" PARENT_SCOPE)
  set(e2e_labels "e2e;${E_LABELS}" PARENT_SCOPE)
endfunction()

function(_velto_e2e_skipped name program_flag)
  if(program_flag AND (NOT VELTO_TEST_BUILD OR NOT TARGET velto-ko-sketch))
    if(VELTO_TEST_BUILD)
      message(STATUS "e2e ${name}: left out until velto-ko-sketch builds")
    endif()
    set(skip ON PARENT_SCOPE)
  else()
    set(skip OFF PARENT_SCOPE)
  endif()
endfunction()

function(velto_add_e2e_test)
  cmake_parse_arguments(E "PROGRAM;KEYRING;SHARED_DISPLAY" "NAME;TIMEOUT" "COMMAND;STAND_INS;RESOURCE_LOCK;ENVIRONMENT;LABELS" ${ARGN})
  if(NOT E_NAME OR NOT E_COMMAND)
    message(FATAL_ERROR "velto_add_e2e_test: NAME and COMMAND are needed")
  endif()
  _velto_e2e_skipped(${E_NAME} "${E_PROGRAM}")
  if(skip)
    return()
  endif()
  set(flags "")
  foreach(f PROGRAM KEYRING SHARED_DISPLAY)
    if(E_${f})
      list(APPEND flags ${f})
    endif()
  endforeach()
  _velto_e2e_common(NAME ${E_NAME} ${flags} TIMEOUT "${E_TIMEOUT}" STAND_INS ${E_STAND_INS}
                    RESOURCE_LOCK ${E_RESOURCE_LOCK} ENVIRONMENT ${E_ENVIRONMENT}
                    LABELS ${E_LABELS})
  add_test(NAME ${E_NAME} COMMAND ${e2e_launcher} ${E_COMMAND})
  set_tests_properties(${E_NAME} PROPERTIES FIXTURES_REQUIRED ${VELTO_TEST_PKI_FIXTURE}
                       TIMEOUT ${e2e_timeout} LABELS "${e2e_labels}" ENVIRONMENT "${e2e_env}")
  if(e2e_locks)
    set_tests_properties(${E_NAME} PROPERTIES RESOURCE_LOCK "${e2e_locks}")
  endif()
endfunction()

function(velto_add_e2e_gtest)
  cmake_parse_arguments(E "PROGRAM;KEYRING;SHARED_DISPLAY" "TARGET;TIMEOUT;TEST_PREFIX" "STAND_INS;RESOURCE_LOCK;ENVIRONMENT;LABELS" ${ARGN})
  if(NOT E_TARGET)
    message(FATAL_ERROR "velto_add_e2e_gtest: TARGET is needed")
  endif()
  _velto_e2e_skipped(${E_TARGET} "${E_PROGRAM}")
  if(skip)
    return()
  endif()
  set(flags "")
  foreach(f PROGRAM KEYRING SHARED_DISPLAY)
    if(E_${f})
      list(APPEND flags ${f})
    endif()
  endforeach()
  _velto_e2e_common(${flags} TIMEOUT "${E_TIMEOUT}" STAND_INS ${E_STAND_INS}
                    RESOURCE_LOCK ${E_RESOURCE_LOCK} ENVIRONMENT ${E_ENVIRONMENT}
                    LABELS ${E_LABELS})
  # The wrapper runs each case (and passes the build-time listing straight through); it names
  # each case's folder after its filter.
  set_property(TARGET ${E_TARGET} PROPERTY CROSSCOMPILING_EMULATOR "${e2e_launcher}")
  if(NOT E_TEST_PREFIX)
    set(E_TEST_PREFIX "${E_TARGET}.")
  endif()
  set(list_var ${E_TARGET}_E2E_TESTS)
  gtest_discover_tests(${E_TARGET} TEST_PREFIX ${E_TEST_PREFIX} DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES
                       TEST_LIST ${list_var} PROPERTIES TIMEOUT ${e2e_timeout})
  # The discovered cases get their list-valued properties from a file CTest reads after the
  # discovery's own.
  set(props_file ${CMAKE_CURRENT_BINARY_DIR}/${E_TARGET}_e2e_properties.cmake)
  set(text "if(${list_var})\n  set_tests_properties(\${${list_var}} PROPERTIES\n")
  string(APPEND text "    FIXTURES_REQUIRED [==[${VELTO_TEST_PKI_FIXTURE}]==]\n")
  string(APPEND text "    LABELS [==[${e2e_labels}]==]\n    ENVIRONMENT [==[${e2e_env}]==]")
  if(e2e_locks)
    string(APPEND text "\n    RESOURCE_LOCK [==[${e2e_locks}]==]")
  endif()
  string(APPEND text ")\nendif()\n")
  file(WRITE ${props_file} "${text}")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${props_file})
endfunction()

function(velto_e2e_driver target)
  cmake_parse_arguments(D "" "" "LIBRARIES" ${ARGN})
  add_executable(${target} ${D_UNPARSED_ARGUMENTS})
  target_link_libraries(${target} PRIVATE velto_e2e_support GTest::gtest_main ${D_LIBRARIES})
  target_compile_definitions(${target} PRIVATE
                             VELTO_TEST_SOURCE_DIR="${CMAKE_CURRENT_SOURCE_DIR}")
  target_compile_definitions(${target} PRIVATE VELTO_PROGRAM_PATH="$<TARGET_FILE:velto-ko-sketch>")
  add_dependencies(${target} velto-ko-sketch)
endfunction()
