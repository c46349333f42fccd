# GCC 12 with full optimisation (-O3, the Release build) warns inside the
# standard library's own headers where their string code is inlined into
# ours. The code is fine (these are GCC 12's own bugs), so only GCC 12 is
# quieted, and no more than needed:
#
# -Wrestrict on every "literal" + std::string (GCC bug 105651): that diagnostic
# is off for the whole build, since the pattern is everywhere.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_GREATER_EQUAL 12
   AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    set(LEDBOARD_GCC12 ON)
    add_compile_options(-Wno-restrict)
endif()

# ledboard_quiet_std_warning(<target> <warning> <sources...>): <sources> of
# <target> drop the one diagnostic <warning> under GCC 12.
function(ledboard_quiet_std_warning target warning)
    if(LEDBOARD_GCC12)
        get_target_property(folder ${target} SOURCE_DIR)
        foreach(source IN LISTS ARGN)
            set_property(SOURCE ${folder}/${source} TARGET_DIRECTORY ${target} APPEND
                         PROPERTY COMPILE_OPTIONS -Wno-${warning})
        endforeach()
    endif()
endfunction()
