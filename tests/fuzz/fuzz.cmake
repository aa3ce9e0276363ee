# The fuzz targets (tests/fuzz/CMakeLists.txt, a clang project of its own) built into
# <build>/fuzz and run by CTest, label "fuzz", each for VELTO_FUZZ_SECONDS (default 60) from the
# committed seeds and those drawn from the web-platform-tests data.
include(ExternalProject)
find_program(VELTO_FUZZ_CXX NAMES clang++ clang++-14 REQUIRED)
find_program(VELTO_FUZZ_CC NAMES clang clang-14 REQUIRED)

set(VELTO_FUZZ_DIR ${CMAKE_BINARY_DIR}/fuzz)
ExternalProject_Add(velto_fuzz
  SOURCE_DIR ${CMAKE_CURRENT_LIST_DIR}
  BINARY_DIR ${VELTO_FUZZ_DIR}
  CMAKE_ARGS -G Ninja -DCMAKE_CXX_COMPILER=${VELTO_FUZZ_CXX} -DCMAKE_C_COMPILER=${VELTO_FUZZ_CC}
             -DCMAKE_BUILD_TYPE=RelWithDebInfo
  BUILD_ALWAYS ON
  INSTALL_COMMAND ""
  USES_TERMINAL_BUILD ON)

# The target <name>_fuzz with the seeds of corpus/<name> (and wpt-seeds/<name> where drawn) and a
# dictionary, or "" for none.
function(velto_fuzz_test name dict)
  add_test(NAME fuzz.${name}
           COMMAND ${CMAKE_CURRENT_LIST_DIR}/run-fuzzer ${VELTO_FUZZ_DIR}/${name}_fuzz
                   ${CMAKE_CURRENT_LIST_DIR}/corpus/${name} ${VELTO_FUZZ_DIR}/wpt-seeds/${name}
                   "${dict}" ${VELTO_FUZZ_DIR}/work/${name})
  # Started first and side by side: each holds one core for its whole run.
  set_tests_properties(fuzz.${name} PROPERTIES LABELS fuzz COST 100000 PROCESSORS 1)
endfunction()

set(dicts ${CMAKE_CURRENT_LIST_DIR}/dict)
velto_fuzz_test(json_reader ${dicts}/json.dict)
velto_fuzz_test(url ${dicts}/url.dict)
velto_fuzz_test(url_pattern ${dicts}/url.dict)
velto_fuzz_test(signin_record ${dicts}/json.dict)
velto_fuzz_test(signin_reply ${dicts}/json.dict)
velto_fuzz_test(base64_chunk "")
