# Compiler settings shared by every target of the project.

find_program(QV_CCACHE ccache)
if(QV_CCACHE)
  set(CMAKE_CXX_COMPILER_LAUNCHER ${QV_CCACHE})
  set(CMAKE_C_COMPILER_LAUNCHER ${QV_CCACHE})
endif()

# Results must not depend on whether the compiler fuses a*b + c into one fused
# multiply-add: the fused form rounds once instead of twice, so the last bit of a sum
# would differ between compilers and machines. Left to itself, g++ fuses wherever the
# target has the instruction and clang fuses inside an expression (its constant folding
# included), so every target is built with fusing off.
add_compile_options(-ffp-contract=off)

function(qv_set_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic)
  # g++ 12 at -O2 reports overlapping memcpy inside libstdc++'s own string
  # concatenation (GCC bug 105329), a false alarm that buries real warnings.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    target_compile_options(${target} PRIVATE -Wno-restrict)
  endif()
endfunction()

if(QV_SANITIZE STREQUAL "address")
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
elseif(QV_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
elseif(NOT QV_SANITIZE STREQUAL "")
  message(FATAL_ERROR "QV_SANITIZE must be empty, 'address' or 'thread'")
endif()

# Fuzz builds (clang only): the whole project is instrumented for coverage and checked by
# ASan and UBSan; the targets under fuzz/ link libFuzzer's driver.
if(QV_BUILD_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "QV_BUILD_FUZZ needs clang: configure with CC=clang CXX=clang++")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()
