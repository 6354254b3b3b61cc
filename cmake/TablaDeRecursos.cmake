# Writes the table of the packed page (request path, packed file's name, type)
# from the one list of the page's files, after checking that the page loads
# exactly what is packed: index.html preloads every listed module and no
# other, and every module imports only listed ones.
# Run with -DRAIZ=<web folder> "-DARCHIVOS=<served paths, under RAIZ or
# built>" -DDESTINO=<.cpp>. "/" serves index.html; every other file is served
# at "/" and its path.
cmake_minimum_required(VERSION 3.22)
set(tipos_html text/html)
set(tipos_js text/javascript)
set(tipos_css text/css)
set(tipos_webp image/webp)

set(filas "    {\"/\", \"index.html\", \"text/html\"},\n")
set(nombres)
set(modulos)
foreach(archivo IN LISTS ARCHIVOS)
    get_filename_component(nombre "${archivo}" NAME)
    get_filename_component(extension "${archivo}" LAST_EXT)
    string(SUBSTRING "${extension}" 1 -1 extension)
    if(NOT DEFINED tipos_${extension})
        message(FATAL_ERROR "web/${archivo}: no type is known for .${extension} files.")
    endif()
    # The packed data names each file by its name alone.
    if(nombre IN_LIST nombres)
        message(FATAL_ERROR "web/${archivo}: another packed file has the name ${nombre}.")
    endif()
    list(APPEND nombres "${nombre}")
    if(extension STREQUAL "js")
        list(APPEND modulos "${archivo}")
    endif()
    string(APPEND filas "    {\"/${archivo}\", \"${nombre}\", \"${tipos_${extension}}\"},\n")
endforeach()

# Module scripts are fetched by the engine as they are named: one that is not
# packed fails the page in the program only.
file(READ "${RAIZ}/index.html" indice)
string(REGEX MATCHALL "<link rel=\"modulepreload\" href=\"[^\"]*\">" enlaces "${indice}")
set(precargados)
foreach(enlace IN LISTS enlaces)
    string(REGEX REPLACE ".*href=\"([^\"]*)\".*" "\\1" destino "${enlace}")
    list(APPEND precargados "${destino}")
endforeach()
foreach(modulo IN LISTS modulos)
    if(NOT modulo IN_LIST precargados)
        message(FATAL_ERROR "web/index.html does not preload ${modulo} (<link rel=\"modulepreload\" href=\"${modulo}\">).")
    endif()
endforeach()
foreach(destino IN LISTS precargados)
    if(NOT destino IN_LIST modulos)
        message(FATAL_ERROR "web/index.html preloads ${destino}, which is not among the packed files.")
    endif()
endforeach()
string(REGEX MATCHALL "<script type=\"module\" src=\"[^\"]*\">" guiones "${indice}")
foreach(guion IN LISTS guiones)
    string(REGEX REPLACE ".*src=\"([^\"]*)\".*" "\\1" destino "${guion}")
    if(NOT destino IN_LIST modulos)
        message(FATAL_ERROR "web/index.html loads ${destino}, which is not among the packed files.")
    endif()
endforeach()

foreach(modulo IN LISTS modulos)
    if(NOT EXISTS "${RAIZ}/${modulo}")
        continue() # built, not written here
    endif()
    get_filename_component(carpeta "${modulo}" DIRECTORY)
    # Static imports, one a line or the last line of a longer one.
    file(STRINGS "${RAIZ}/${modulo}" importaciones REGEX "^import \"|from \"\\.")
    foreach(linea IN LISTS importaciones)
        if(NOT linea MATCHES "\"(\\.[^\"]*)\"")
            continue()
        endif()
        set(importado "${CMAKE_MATCH_1}")
        if(carpeta STREQUAL "")
            set(ruta "${importado}")
        else()
            set(ruta "${carpeta}/${importado}")
        endif()
        # A path under the page's root, as the engine resolves it.
        cmake_path(NORMAL_PATH ruta)
        if(NOT ruta IN_LIST modulos)
            message(FATAL_ERROR "web/${modulo} imports ${importado}, which is not among the packed files.")
        endif()
    endforeach()
endforeach()

file(WRITE "${DESTINO}.tmp"
"// Made by cmake/TablaDeRecursos.cmake from the list of the page's files in
// Source/Aplicacion/CMakeLists.txt: edit that list, not this file.
#include \"Aplicacion/Recursos.h\"

#include <iterator>

namespace center
{
namespace
{
const FilaDeRecurso filas[] = {
${filas}};
} // namespace

const TablaDeRecursos tablaDeRecursos{filas, std::size(filas)};

} // namespace center
")
file(RENAME "${DESTINO}.tmp" "${DESTINO}")
