# Compiler flags shared by every target of the project.
add_library(mervok_options INTERFACE)
target_include_directories(mervok_options INTERFACE ${PROJECT_SOURCE_DIR}/src)
target_compile_options(mervok_options INTERFACE -Wall -Wextra)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  # GCC 12 at -O2 reports Asio's coroutine frames as freed by a mismatched operator delete:
  # a known false positive of its coroutine lowering, not a fault in our code.
  target_compile_options(mervok_options INTERFACE -Wno-mismatched-new-delete)
endif()
if(MERVOK_WERROR)
  target_compile_options(mervok_options INTERFACE -Werror)
endif()
if(MERVOK_TESTING)
  # The standard library's own checks (bounds of operator[], front() of an empty container, ...)
  # in every build that runs tests.
  target_compile_definitions(mervok_options INTERFACE MERVOK_TESTING=1 _GLIBCXX_ASSERTIONS)
endif()
if(MERVOK_SANITIZE AND MERVOK_TSAN)
  message(FATAL_ERROR "MERVOK_SANITIZE and MERVOK_TSAN need two build folders")
endif()
if(MERVOK_SANITIZE)
  # No vptr check: the program exports our instrumented copies of inline library functions
  # (std::shared_ptr's among them), WebKit's JavaScriptCore calls them on its own objects, whose
  # types the check cannot see, and the program aborts seconds after start.
  set(_san -fsanitize=address,undefined -fno-sanitize=vptr -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_compile_options(mervok_options INTERFACE ${_san})
  target_link_options(mervok_options INTERFACE ${_san})
endif()
if(MERVOK_TSAN)
  # -Wno-tsan: GCC 12 warns of every std::atomic_thread_fence in the libraries' headers.
  set(_tsan -fsanitize=thread -fno-omit-frame-pointer)
  target_compile_options(mervok_options INTERFACE -Wno-tsan)
  target_compile_options(mervok_options INTERFACE ${_tsan})
  target_link_options(mervok_options INTERFACE ${_tsan})
endif()
