# The compile policy every Snipwell target links: language level, warnings as errors,
# and (for the Qt layers) the strict Qt defines. Sanitizers are chosen with
# SNIPWELL_SANITIZE=address|thread and apply to every target of the build tree.

add_library(snipwell_policy INTERFACE)
target_compile_features(snipwell_policy INTERFACE cxx_std_20)
target_compile_options(snipwell_policy INTERFACE -Wall -Wextra -Werror)
target_compile_definitions(snipwell_policy INTERFACE
    QT_NO_CAST_FROM_ASCII
    QT_NO_CAST_TO_ASCII
    QT_NO_CAST_FROM_BYTEARRAY
    QT_NO_NARROWING_CONVERSIONS_IN_CONNECT
    QT_NO_URL_CAST_FROM_STRING
    QT_USE_QSTRINGBUILDER
    QT_NO_FOREACH
    QT_STRICT_ITERATORS
    QT_DISABLE_DEPRECATED_BEFORE=0x060400)
if(WIN32)
    # 64-bit file offsets (off_t, fseeko, and libmpg123's _64 entry points, which take sample
    # positions as off_t): mingw-w64's off_t has 32 bits otherwise, which would end files at
    # 2 GiB and sample positions at 2^31.
    target_compile_definitions(snipwell_policy INTERFACE _FILE_OFFSET_BITS=64)
endif()

set(SNIPWELL_SANITIZE "" CACHE STRING "Sanitizer build: empty, 'address' (ASan+UBSan) or 'thread' (TSan)")
if(SNIPWELL_SANITIZE STREQUAL "address")
    set(_san -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
elseif(SNIPWELL_SANITIZE STREQUAL "thread")
    set(_san -fsanitize=thread -fno-omit-frame-pointer)
elseif(NOT SNIPWELL_SANITIZE STREQUAL "")
    message(FATAL_ERROR "SNIPWELL_SANITIZE must be empty, 'address' or 'thread'")
endif()
if(_san)
    # Applied globally so that shared libraries loaded at run time share the runtime.
    add_compile_options(${_san})
    add_link_options(${_san})
endif()
if(SNIPWELL_SANITIZE STREQUAL "address" AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # GCC 12's flow analysis under AddressSanitizer finds "maybe uninitialized" members inside
    # libstdc++'s own <regex> and <functional>; the ordinary build keeps the warning.
    target_compile_options(snipwell_policy INTERFACE -Wno-maybe-uninitialized)
endif()
