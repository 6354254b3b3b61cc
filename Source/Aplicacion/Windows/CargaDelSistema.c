/* The image's load configuration: DependentLoadFlags makes the loader take
   the program's own imports (version.dll, winmm.dll and the others that are
   not "known DLLs") from System32 only, never from the program's folder.
   The linker does not point the image at this record by itself:
   cmake/CargaDelSistema.py does, after linking. */
#include <windows.h>

const IMAGE_LOAD_CONFIG_DIRECTORY64 _load_config_used = {
    .Size = sizeof(IMAGE_LOAD_CONFIG_DIRECTORY64),
    /* DependentLoadFlags, which these headers still call Reserved1. */
    .Reserved1 = LOAD_LIBRARY_SEARCH_SYSTEM32,
};
