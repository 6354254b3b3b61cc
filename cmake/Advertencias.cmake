# Warnings for our own code. JUCE's sources and headers are compiled as system
# code (see Source/CMakeLists.txt), so only what we write is held to zero.
function(velmorand_advertencias objetivo)
    if(MSVC)
        target_compile_options(${objetivo} PRIVATE /W4)
    else()
        set(avisos -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wno-sign-conversion -Wnon-virtual-dtor)
        # C and C++ only: a target's resource script goes to the resource compiler.
        target_compile_options(${objetivo} PRIVATE "$<$<COMPILE_LANGUAGE:C,CXX>:${avisos}>")
    endif()
endfunction()
