# Helpers that give every target of ours the same flags.

# Warnings are errors only where POND_WERROR asks (the test scripts and CI): a person's own build with another
# compiler or optimisation level, whose new warnings may be false ones, still builds and shows them.
function(pond_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra $<$<BOOL:${POND_WERROR}>:-Werror>)
endfunction()

# pond_test_code(target): code that only tests the app (test programs and their fakes). In a sanitized build
# it keeps AddressSanitizer, which still sees every access a test makes, but not UBSan: its checks on
# GoogleTest's and the fixtures' templates, instantiated again in every test batch, made up a third of a
# batch's compiling, for code no user runs. The app's own code keeps both.
function(pond_test_code target)
  if(POND_SANITIZE)
    target_compile_options(${target} PRIVATE -fno-sanitize=undefined)
  endif()
endfunction()

# pond_bench_code(target): a benchmark, measured in an optimised build; a sanitized build only keeps it
# compiling, so it is compiled there without sanitizers and, with line tables only (CI), without debug
# information. It links the sanitized libraries as any program does.
function(pond_bench_code target)
  if(POND_SANITIZE)
    target_compile_options(${target} PRIVATE -fno-sanitize=all $<$<BOOL:${POND_LINE_TABLES}>:-g0>)
  endif()
endfunction()

# The names defined at file scope by lines that start in the first column, as the code style writes them.
function(_pond_unity_names lines out)
  set(names "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^#")
      continue()
    endif()
    string(REGEX REPLACE "^\\[\\[[^]]*\\]\\] *" "" line "${line}")
    if(line MATCHES "^(namespace|using namespace|extern \"C\"|return|else)")
      continue()
    endif()
    if(line MATCHES "^(class|struct|union|enum class|enum) +([A-Za-z_][A-Za-z0-9_]*)")
      list(APPEND names ${CMAKE_MATCH_2})
    elseif(line MATCHES "^([A-Za-z0-9_:<>,*& ]*[ *&])?([A-Za-z_][A-Za-z0-9_]*) *([(={[]|:[^:])")
      list(APPEND names ${CMAKE_MATCH_2})
      # More declarators on the line: "constexpr double kA = 1, kB = 2;".
      string(REGEX MATCHALL ", *[A-Za-z_][A-Za-z0-9_]* *=" more "${line}")
      foreach(m IN LISTS more)
        string(REGEX REPLACE "[, =]" "" m "${m}")
        list(APPEND names ${m})
      endforeach()
    endif()
  endforeach()
  list(FILTER names EXCLUDE REGEX "^([A-Z0-9_]+|main|final|override|const|noexcept|operator|template|inline)$")
  list(REMOVE_DUPLICATES names)
  set(${out} "${names}" PARENT_SCOPE)
endfunction()

# pond_unity(target): compile the target's sources a few at a time as one translation unit (POND_UNITY).
# Under the sanitizers most of a compile goes to the library headers and the inline code they instantiate,
# which a batch parses and emits once for all its files. Files that define the same name at file scope (a
# helper in an anonymous namespace, a fixture, a constant) go to different batches; the names are read
# from the lines that start in the first column, as the code style writes them. Each file keeps its own
# anonymous namespace, so GCC's warning about types from another file's one does not apply.
function(pond_unity target)
  if(NOT POND_UNITY)
    return()
  endif()
  get_target_property(sources ${target} SOURCES)
  get_target_property(dir ${target} SOURCE_DIR)
  set(groups 0)
  foreach(src ${sources})
    if(NOT src MATCHES "\\.cpp$")
      continue()
    endif()
    cmake_path(ABSOLUTE_PATH src BASE_DIRECTORY "${dir}" OUTPUT_VARIABLE path)
    get_source_file_property(own "${src}" COMPILE_DEFINITIONS)
    get_source_file_property(skip "${src}" SKIP_UNITY_BUILD_INCLUSION)
    if(own OR skip OR NOT EXISTS "${path}")
      continue()
    endif()
    file(STRINGS "${path}" lines REGEX "^[A-Za-z_[#]")
    # A file that defines macros, or reads Xlib's, would hand them to the files after it: it stays alone.
    if(lines MATCHES "(^|;)#(define|undef|include <X11/)")
      continue()
    endif()
    _pond_unity_names("${lines}" names)
    # Names a test's own headers define (a helper such as at() or user()) clash with a file's own ones when
    # both land in one batch; two files that only include the same header do not clash.
    set(heard "")
    set(seen "")
    set(queue "${lines}")
    while(queue)
      list(POP_FRONT queue line)
      if(line MATCHES "^#include \"((tests|bench)/[^\"]+)\"" AND NOT CMAKE_MATCH_1 IN_LIST seen)
        list(APPEND seen ${CMAKE_MATCH_1})
        if(EXISTS "${PROJECT_SOURCE_DIR}/${CMAKE_MATCH_1}")
          file(STRINGS "${PROJECT_SOURCE_DIR}/${CMAKE_MATCH_1}" hlines REGEX "^[A-Za-z_[#]")
          _pond_unity_names("${hlines}" hnames)
          list(APPEND heard ${hnames})
          list(APPEND queue ${hlines})
        endif()
      endif()
    endwhile()
    # The first batch with room and none of these names, else a new one.
    set(chosen "")
    foreach(g RANGE ${groups})
      if(g EQUAL groups)
        break()
      endif()
      list(LENGTH members_${g} n)
      if(n LESS POND_UNITY_BATCH)
        set(clash FALSE)
        foreach(name IN LISTS names)
          if(name IN_LIST names_${g} OR name IN_LIST heard_${g})
            set(clash TRUE)
            break()
          endif()
        endforeach()
        foreach(name IN LISTS heard)
          if(name IN_LIST names_${g})
            set(clash TRUE)
            break()
          endif()
        endforeach()
        if(NOT clash)
          set(chosen ${g})
          break()
        endif()
      endif()
    endforeach()
    if(chosen STREQUAL "")
      set(chosen ${groups})
      math(EXPR groups "${groups} + 1")
    endif()
    list(APPEND members_${chosen} "${src}")
    list(APPEND names_${chosen} ${names})
    list(APPEND heard_${chosen} ${heard})
  endforeach()
  if(groups EQUAL 0)
    return()
  endif()
  math(EXPR last "${groups} - 1")
  foreach(g RANGE ${last})
    set_source_files_properties(${members_${g}} PROPERTIES UNITY_GROUP "${target}_${g}")
  endforeach()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
  target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
endfunction()

# pond_library(name SOURCES ... DEPS ...): a static library of one app folder.
function(pond_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  set_target_properties(${name} PROPERTIES POSITION_INDEPENDENT_CODE ON)
  pond_warnings(${name})
  pond_unity(${name})
endfunction()

# pond_test(name SOURCES ... DEPS ... [TIMEOUT s] [SHARDS n]): one GoogleTest executable, its tests registered
# with CTest: each test a CTest test of its own, or with POND_TEST_BATCHES the program in SHARDS processes.
function(pond_test name)
  cmake_parse_arguments(ARG "" "TIMEOUT;SHARDS" "SOURCES;DEPS" ${ARGN})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  if(NOT ARG_SHARDS)
    set(ARG_SHARDS 1)
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE pond_test_support ${ARG_DEPS})
  pond_warnings(${name})
  pond_test_code(${name})
  pond_unity(${name})
  if(POND_TEST_BATCHES)
    # GoogleTest's own sharding splits the tests; each shard runs its share in a random order, so a test
    # that leans on what ran before it in the process fails sooner or later, as it would alone.
    math(EXPR last "${ARG_SHARDS} - 1")
    foreach(i RANGE ${last})
      add_test(NAME ${name}.${i} COMMAND ${name} --gtest_shuffle)
      set_tests_properties(${name}.${i} PROPERTIES TIMEOUT 1200 LABELS ${name} ENVIRONMENT
        "QT_QPA_PLATFORM=offscreen;GTEST_TOTAL_SHARDS=${ARG_SHARDS};GTEST_SHARD_INDEX=${i}")
    endforeach()
  else()
    gtest_discover_tests(${name}
      DISCOVERY_MODE PRE_TEST
      DISCOVERY_TIMEOUT 60
      PROPERTIES TIMEOUT ${ARG_TIMEOUT} ENVIRONMENT "QT_QPA_PLATFORM=offscreen" LABELS ${name})
  endif()
endfunction()

# pond_bench(name SOURCES ... DEPS ...): a Google Benchmark program.
function(pond_bench name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE pond_bench_support ${ARG_DEPS})
  pond_warnings(${name})
  pond_bench_code(${name})
endfunction()

# pond_subdirs(dir...): add_subdirectory for each, failing when one is missing, so that a folder list says
# exactly what is built.
function(pond_subdirs)
  foreach(dir ${ARGN})
    if(NOT EXISTS "${CMAKE_CURRENT_SOURCE_DIR}/${dir}/CMakeLists.txt")
      message(FATAL_ERROR "${dir} is listed but has no CMakeLists.txt")
    endif()
    add_subdirectory(${dir})
  endforeach()
endfunction()
