# The fuzz entry points and, with ORLINEX_FUZZ=ON, the libFuzzer targets.
#
#   CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DORLINEX_FUZZ=ON -DORLINEX_BUILD_UI=OFF
#   cmake --build build-fuzz --target fuzz_targets
#
# The entry points are plain functions that the regression tests replay in
# every build; only the targets need clang and libFuzzer.
option(ORLINEX_FUZZ "Build the libFuzzer targets (needs clang)" OFF)

if(ORLINEX_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "ORLINEX_FUZZ needs clang: configure with CC=clang CXX=clang++")
  endif()

  # This file is read after the units are defined, so the options are set on
  # their targets rather than for the directory. Every target gets the
  # sanitizers (unless ORLINEX_SANITIZE already gave them to all), so that
  # anything linked here links; libraries also get libFuzzer's coverage.
  set(orlinex_fuzz_sanitizers -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  function(orlinex_fuzz_instrument dir)
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target ${targets})
      get_target_property(type ${target} TYPE)
      if(type STREQUAL "STATIC_LIBRARY" OR type STREQUAL "OBJECT_LIBRARY")
        target_compile_options(${target} PRIVATE -fsanitize=fuzzer-no-link)
      endif()
      if(NOT ORLINEX_SANITIZE AND type MATCHES "^(STATIC_LIBRARY|OBJECT_LIBRARY|EXECUTABLE)$")
        target_compile_options(${target} PRIVATE ${orlinex_fuzz_sanitizers})
        target_link_options(${target} PRIVATE -fsanitize=address,undefined)
      endif()
    endforeach()
    get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    foreach(subdir ${subdirs})
      orlinex_fuzz_instrument(${subdir})
    endforeach()
  endfunction()
endif()

if(ORLINEX_FUZZ OR BUILD_TESTING)
  add_subdirectory(${PROJECT_SOURCE_DIR}/fuzz ${CMAKE_BINARY_DIR}/fuzz-build)
endif()

if(ORLINEX_FUZZ)
  orlinex_fuzz_instrument(${PROJECT_SOURCE_DIR})
endif()
