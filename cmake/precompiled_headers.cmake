# Precompiled headers. Nearly every file includes the same Windows, COM and standard headers, and
# parsing them was most of each file's compile time. They are compiled once for the product's
# targets and once, with GoogleTest, for the test programs; every other target of the same flags
# reuses that one (REUSE_FROM), so each set is parsed once per build.
#
# The release build (scripts/package) compiles without them, and so still checks that every file
# includes what it uses. MSVC builds without them unless asked.
if(MSVC)
    set(peltorine_pch_default OFF)
else()
    set(peltorine_pch_default ON)
endif()
option(PELTORINE_PRECOMPILED_HEADERS "Precompile the Windows, COM and standard headers" ${peltorine_pch_default})
if(PELTORINE_PRECOMPILED_HEADERS AND NOT MSVC)
    # A target whose flags no longer match its precompiled headers would quietly parse them again.
    # With the headers' lines ahead of every file, GCC runs out of column numbers and switches
    # -Wmisleading-indentation off in nearly every file anyway, with a note each time.
    target_compile_options(peltorine_options INTERFACE -Winvalid-pch -Wno-misleading-indentation)
endif()

# The product's set holds the Windows headers only: with the standard library's inline functions
# in a precompiled header, GCC 12 reports its false -Warray-bounds warnings inside them as the
# product's own, which it does not when they are parsed with each file. The tests' code is not
# optimised enough for those warnings, so theirs holds the standard library and GoogleTest too.
set(PELTORINE_PRODUCT_HEADERS
    <windows.h> <objbase.h> <ole2.h> <shellapi.h> <shlobj.h> <shobjidl.h> <shlwapi.h> <commctrl.h>
    <wincodec.h> <wrl/client.h> <d3d11.h> <dxgi.h> <mfapi.h> <mferror.h> <mfidl.h>)
set(PELTORINE_TEST_HEADERS ${PELTORINE_PRODUCT_HEADERS}
    <algorithm> <atomic> <chrono> <cstddef> <cstdint> <cstdio> <cstdlib> <cstring> <cwchar> <filesystem>
    <fstream> <functional> <memory> <mutex> <optional> <string> <string_view> <thread> <utility> <vector>
    <gtest/gtest.h> <gmock/gmock.h>)

# The first target given the product's or the tests' headers compiles them; the others reuse it.
#   peltorine_precompile(PRODUCT|TEST TARGET...)
function(peltorine_precompile kind)
    if(NOT PELTORINE_PRECOMPILED_HEADERS)
        return()
    endif()
    get_property(donor GLOBAL PROPERTY PELTORINE_${kind}_PCH_TARGET)
    foreach(target ${ARGN})
        if(NOT donor)
            target_precompile_headers(${target} PRIVATE ${PELTORINE_${kind}_HEADERS})
            set(donor ${target})
            set_property(GLOBAL PROPERTY PELTORINE_${kind}_PCH_TARGET ${target})
        else()
            target_precompile_headers(${target} REUSE_FROM ${donor})
        endif()
    endforeach()
endfunction()
