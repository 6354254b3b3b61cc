# Warnings for our own code. JUCE's sources and headers are compiled as system
# code (see Source/CMakeLists.txt), so only what we write is held to zero.
function(velmorand_advertencias objetivo)
    if(MSVC)
        target_compile_options(${objetivo} PRIVATE /W4)
    else()
        target_compile_options(${objetivo} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wconversion
                                                   -Wno-sign-conversion -Wnon-virtual-dtor)
    endif()
endfunction()
