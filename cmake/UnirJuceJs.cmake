# Joins the framework's page module into the one file the page imports as
# "juce.js": the interop check first, then the module without its import of it.
# Run with -DORIGEN=<package folder> -DDESTINO=<juce.js>.
file(READ "${ORIGEN}/check_native_interop.js" comprobacion)
file(READ "${ORIGEN}/index.js" modulo)
string(REGEX REPLACE "import[ \t]+[\"']\\./check_native_interop\\.js[\"'];?[ \t]*\r?\n" "" modulo "${modulo}")
if(modulo MATCHES "check_native_interop")
    message(FATAL_ERROR "index.js still imports check_native_interop.js")
endif()
file(WRITE "${DESTINO}.tmp" "${comprobacion}\n${modulo}")
file(RENAME "${DESTINO}.tmp" "${DESTINO}")
