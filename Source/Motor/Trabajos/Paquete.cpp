#include "Motor/Trabajos/Paquete.h"

#include "Plataforma/Arboles.h"
#include "Plataforma/Rutas.h"

#include <cstring>
#include <unordered_map>
#include <vector>

namespace center
{

namespace
{
const char* const errorDanado = "El archivo descargado está dañado.";
const char* const errorDescomprimir = "No se pudo descomprimir: ";
const char* const errorSinPlugin = "El instalador no trae el plugin esperado.";

constexpr int tamanoDeCopia = 1 << 18;

const char* const extensionDeCandado = ".candado";
// A downloaded package lives in the work folder from the end of its download
// to the end of its unpacking, both under the engine lock; the mirror moves
// its own away at once.
constexpr juce::int64 edadDeUnPaqueteDejado = 2 * 60 * 1000;

bool pareceAbsoluta(const juce::String& ruta)
{
    return ruta.startsWithChar('/') || ruta.startsWithChar('\\') || (ruta.length() >= 2 && ruta[1] == ':');
}

struct Entrada
{
    int indice = 0;
    juce::StringArray segmentos;
    bool esCarpeta = false;
};

juce::String extraerEntradas(juce::ZipFile& zip, const std::vector<Entrada>& entradas,
                             const juce::File& destino, const std::function<bool()>& parar);

// What file systems accept: a name of at most 255 bytes, a path of at most
// 4096 with its final zero. Deeper than any bundle ever goes is refused too.
constexpr int nombreMaximo = 255;
constexpr int rutaMaxima = 4096;
constexpr int nivelesMaximos = 128;

const char* const razonCancelado = "Cancelado.";

// An entry's name in a reason: a hostile one may be a hundred kilobytes long.
juce::String nombreEnMensaje(const juce::String& nombre)
{
    constexpr int largo = 120;
    return nombre.length() <= largo ? nombre : nombre.substring(0, largo) + juce::String::fromUTF8("…");
}

// The names seen so far as a tree, one node per folder or file: an entry is
// checked against every folder above it in one walk down its own segments.
struct Arbol
{
    struct Nodo
    {
        std::unordered_map<juce::String, int> hijos;
        bool esArchivo = false;
    };
    std::vector<Nodo> nodos{Nodo{}};

    // The child `nombre` of node `padre`, made when missing; `nuevo` tells which.
    int hijo(int padre, const juce::String& nombre, bool& nuevo)
    {
        const auto hallado = nodos[static_cast<size_t>(padre)].hijos.find(nombre);
        nuevo = hallado == nodos[static_cast<size_t>(padre)].hijos.end();
        if (!nuevo)
            return hallado->second;
        const int indice = static_cast<int>(nodos.size());
        nodos.emplace_back();
        nodos[static_cast<size_t>(padre)].hijos.emplace(nombre, indice);
        return indice;
    }
};

// What the archive unpacks to must fit the work folder's disk with this much to
// spare, or an eighth of its free space where that is less (a small folder,
// such as a RAM-backed one, still takes a small package). No ratio to the
// package's size: sample libraries and impulse responses compress a thousand
// times and more, and the declared sizes are held to while writing.
constexpr juce::int64 margenLibre = juce::int64{64} << 20;

juce::File hijo(const juce::File& base, const juce::StringArray& segmentos)
{
    auto resultado = base;
    for (const auto& s : segmentos)
        resultado = plataforma::rutaHija(resultado, s);
    return resultado;
}
} // namespace

juce::int64 espacioLibreEn(juce::File carpeta)
{
    while (!carpeta.isDirectory() && carpeta.getParentDirectory() != carpeta)
        carpeta = carpeta.getParentDirectory();
    return carpeta.getBytesFreeOnVolume();
}

juce::String faltaLugarPara(juce::int64 tamanoDelPaquete, const juce::File& carpeta, juce::int64 libre)
{
    if (tamanoDelPaquete <= 0 || libre >= tamanoDelPaquete - tamanoDelPaquete / 10)
        return {};
    return juce::String::fromUTF8("No hay lugar para instalar el plugin: su paquete ocupa ") +
           juce::File::descriptionOfSizeInBytes(tamanoDelPaquete) + " y en " + carpeta.getFullPathName() +
           " quedan " + juce::File::descriptionOfSizeInBytes(libre) + " libres.";
}

juce::String nombreDeCarpetaDeDesempaquetado(const juce::String& sku, juce::int64 milisegundos)
{
    return "nuevo-" + sku.retainCharacters("abcdefghijklmnopqrstuvwxyz0123456789-_") + "-" +
           juce::String(milisegundos);
}

juce::File candadoDeDesempaquetado(const juce::File& carpeta)
{
    return carpeta.getSiblingFile(carpeta.getFileName() + extensionDeCandado);
}

void limpiarRestosDeTrabajo(const juce::File& carpeta, const std::set<juce::String>& conservar)
{
    const auto ahora = juce::Time::getCurrentTime();
    for (const auto& entrada : juce::RangedDirectoryIterator(
             carpeta, false, "*", juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles))
    {
        const auto cosa = entrada.getFile();
        const auto nombre = cosa.getFileName();
        // What an elevated copy still running reads.
        if (conservar.count(nombre) != 0)
            continue;
        if (entrada.isDirectory())
        {
            if (!nombre.startsWith("nuevo-"))
                continue;
            plataforma::CandadoDeArchivo candado(candadoDeDesempaquetado(cosa));
            if (candado.intentar())
                plataforma::borrarArbol(cosa, {});
            continue; // the lock's file goes when it is let go
        }
        if (nombre.startsWith("nuevo-"))
        {
            // A lock file whose job died; partial downloads have their own rules.
            if (nombre.endsWith(extensionDeCandado))
                plataforma::CandadoDeArchivo(cosa).intentar();
            continue;
        }
        // The engine lock, the elevated batch's plan files and the instance's
        // files keep their own names.
        if (nombre.startsWith("(") || nombre.startsWith("plan-"))
            continue;
        // A package downloaded ahead of its job holds a lock beside it until the
        // job takes it, however long that is; a lock whose holder died goes.
        if (nombre.endsWith(extensionDeCandado))
        {
            plataforma::CandadoDeArchivo(cosa).intentar();
            continue;
        }
        if ((ahora - cosa.getLastModificationTime()).inMilliseconds() > edadDeUnPaqueteDejado &&
            plataforma::CandadoDeArchivo(cosa.getSiblingFile(nombre + extensionDeCandado)).intentar())
            cosa.deleteFile();
    }
}

std::optional<juce::StringArray> segmentosInternos(const juce::String& ruta)
{
    if (ruta.isEmpty() || pareceAbsoluta(ruta))
        return std::nullopt;
    juce::StringArray partes;
    partes.addTokens(ruta.replaceCharacter('\\', '/'), "/", "");
    juce::StringArray resueltos;
    for (const auto& parte : partes)
    {
        if (parte.isEmpty() || parte == ".")
            continue;
        if (parte == "..")
        {
            if (resueltos.isEmpty())
                return std::nullopt;
            resueltos.remove(resueltos.size() - 1);
            continue;
        }
        resueltos.add(parte);
    }
    return resueltos;
}

namespace
{
const char* const razonSinBundle = "sin bundle";

// With `raiz`, only the entries beneath that folder of the archive are
// written, straight into `destino` (the folder itself becomes `destino`), and
// only they need room; none there gives `razonSinBundle`.
juce::String extraerZipBajo(const juce::File& archivo, const juce::File& destino, bool& sinEntradas,
                            const std::function<bool()>& parar, const juce::StringArray& raiz)
{
    juce::ZipFile zip(archivo);
    const int cantidad = zip.getNumEntries();
    sinEntradas = cantidad <= 0;
    if (sinEntradas)
        return "el archivo no tiene entradas.";

    // Check the whole archive before writing anything: JUCE would create link
    // entries as they come, and a later entry could then write through them.
    std::vector<Entrada> entradas;
    entradas.reserve(static_cast<size_t>(cantidad));
    Arbol arbol;
    // Paths inside the unpack folder: their full length counts.
    const int rutaDisponible =
        rutaMaxima - 2 - static_cast<int>(destino.getFullPathName().getNumBytesAsUTF8());
    for (int i = 0; i < cantidad; ++i)
    {
        if (parar && parar())
            return razonCancelado;
        const auto* entrada = zip.getEntry(i);
        if (entrada == nullptr)
            return "la entrada " + juce::String(i) + " no se puede leer.";
        const auto& nombre = entrada->filename;
        // JUCE takes the stored name as UTF-8 without checking it (names from
        // old Windows archivers are often in another code page), and stepping
        // through a malformed one reads past its end: refuse it unread.
        const char* const crudo = nombre.toRawUTF8();
        if (!juce::CharPointer_UTF8::isValidString(crudo, static_cast<int>(std::strlen(crudo))))
            return "la entrada " + juce::String(i) + " tiene un nombre que no se puede leer.";
        const bool esEnlace =
            entrada->isSymbolicLink || ((entrada->externalFileAttributes >> 28) & 0xf) == 0xA;
        if (esEnlace)
            return "la entrada " + nombreEnMensaje(nombre) + " es un enlace simbólico.";
        const auto segmentos = segmentosInternos(nombre);
        if (!segmentos)
            return "la entrada " + nombreEnMensaje(nombre) + " queda fuera de la carpeta de destino.";
        if (segmentos->size() > nivelesMaximos)
            return "la entrada " + nombreEnMensaje(nombre) +
                   juce::String::fromUTF8(" está anidada demasiado hondo.");
        int largoDeRuta = 0;
        for (const auto& segmento : *segmentos)
        {
            const auto bytes = static_cast<int>(segmento.getNumBytesAsUTF8());
            largoDeRuta += bytes + 1;
            if (bytes > nombreMaximo || largoDeRuta > rutaDisponible)
                return "la entrada " + nombreEnMensaje(nombre) + " tiene un nombre demasiado largo.";
        }
        // JUCE reads a name that begins with "~" as a home folder wherever a
        // path is built from it (File::getChildFile): such a name would lead
        // the later copy of the bundle out of its folder. Its folder listings
        // skip every name made of dots only ("..."), so the unpack folder
        // could never be removed; Windows drops such names' dots.
        for (const auto& segmento : *segmentos)
            if (segmento.startsWithChar('~') || segmento.containsOnly("."))
                return "la entrada " + nombreEnMensaje(nombre) + " tiene un nombre no admitido.";
        for (const auto& segmento : *segmentos)
            if (const auto problema = plataforma::problemaDelNombre(segmento))
                return "la entrada " + nombreEnMensaje(nombre) + " " + *problema + ".";
        if (segmentos->isEmpty())
            continue;

        Entrada e;
        e.indice = i;
        e.segmentos = *segmentos;
        e.esCarpeta = nombre.endsWithChar('/') || nombre.endsWithChar('\\');

        // Every folder above the entry is a folder: none of them may be a file.
        // A file may not take a name already seen, as a file or a folder.
        int nodo = 0;
        for (int n = 0; n < e.segmentos.size(); ++n)
        {
            bool nuevo = false;
            // Names the file system takes as one (letter case on Windows) are one.
            nodo = arbol.hijo(nodo, plataforma::claveDeRuta(e.segmentos[n]), nuevo);
            const bool esUltimo = n == e.segmentos.size() - 1;
            if (esUltimo && !e.esCarpeta)
            {
                if (!nuevo)
                    return "la entrada " + nombreEnMensaje(nombre) +
                           juce::String::fromUTF8(" está repetida.");
                arbol.nodos[static_cast<size_t>(nodo)].esArchivo = true;
            }
            else if (arbol.nodos[static_cast<size_t>(nodo)].esArchivo)
            {
                return "la entrada " + nombreEnMensaje(nombre) + " choca con otra del mismo nombre.";
            }
        }
        entradas.push_back(std::move(e));
    }

    if (!raiz.isEmpty())
    {
        const auto bajoLaRaiz = [&raiz](const Entrada& e)
        {
            if (e.segmentos.size() < raiz.size())
                return false;
            for (int n = 0; n < raiz.size(); ++n)
                if (plataforma::claveDeRuta(e.segmentos[n]) != plataforma::claveDeRuta(raiz[n]))
                    return false;
            return true;
        };
        std::vector<Entrada> bajo;
        bool hallada = false;
        for (auto& e : entradas)
        {
            if (!bajoLaRaiz(e))
                continue;
            if (e.segmentos.size() == raiz.size())
            {
                // The bundle's own name as a file: no bundle.
                if (!e.esCarpeta)
                    return razonSinBundle;
                hallada = true;
                continue;
            }
            hallada = true;
            e.segmentos.removeRange(0, raiz.size());
            bajo.push_back(std::move(e));
        }
        if (!hallada)
            return razonSinBundle;
        entradas = std::move(bajo);
    }

    // The sizes the archive declares bound what is written: an entry that
    // unpacks to more than it declares is refused while being written.
    const auto libre = espacioLibreEn(destino.getParentDirectory());
    const auto limite = libre - juce::jmin(margenLibre, libre / 8);
    juce::int64 total = 0; // at most 65535 entries of 2^32 bytes: no overflow
    for (const auto& e : entradas)
        if (!e.esCarpeta)
            total += juce::jmax(juce::int64{0}, zip.getEntry(e.indice)->uncompressedSize);
    if (total > limite)
        return "el contenido ocupa " + juce::File::descriptionOfSizeInBytes(total) + " y en " +
               destino.getParentDirectory().getFullPathName() + " quedan " +
               juce::File::descriptionOfSizeInBytes(libre) + " de espacio libre.";

    // A fresh folder: nothing in it can be a link we did not make.
    if (destino.exists() || !destino.createDirectory())
        return "no se pudo crear la carpeta " + destino.getFullPathName() + ".";

    // Whatever part was written goes again when the extraction fails.
    const auto razon = extraerEntradas(zip, entradas, destino, parar);
    if (razon.isNotEmpty())
        destino.deleteRecursively(false);
    return razon;
}

juce::String extraerEntradas(juce::ZipFile& zip, const std::vector<Entrada>& entradas,
                             const juce::File& destino, const std::function<bool()>& parar)
{
    std::vector<char> bufer(static_cast<size_t>(tamanoDeCopia));
    juce::File ultimaCarpeta;
    for (const auto& e : entradas)
    {
        if (parar && parar())
            return razonCancelado;
        const auto* entrada = zip.getEntry(e.indice);
        const auto objetivo = hijo(destino, e.segmentos);
        // Past 260 characters on Windows too; the messages keep the plain path.
        const auto enDisco = plataforma::formaLarga(objetivo);
        if (e.esCarpeta)
        {
            if (!enDisco.createDirectory())
                return "no se pudo crear la carpeta " + objetivo.getFullPathName() + ".";
            continue;
        }

        const auto carpeta = enDisco.getParentDirectory();
        if (carpeta != ultimaCarpeta)
        {
            if (!carpeta.createDirectory())
                return "no se pudo crear la carpeta " + objetivo.getParentDirectory().getFullPathName() + ".";
            ultimaCarpeta = carpeta;
        }

        std::unique_ptr<juce::InputStream> entradaDatos(zip.createStreamForEntry(e.indice));
        if (entradaDatos == nullptr)
            return "no se pudo leer la entrada " + entrada->filename + ".";
        {
            // Unbuffered: the reads are large already, and every failed write is seen.
            juce::FileOutputStream salida(enDisco, 0);
            if (!salida.openedOk())
                return "no se pudo escribir " + objetivo.getFullPathName() + ".";
            juce::int64 escritos = 0;
            for (;;)
            {
                // One byte more than declared is enough to know it lies.
                const auto queda = entrada->uncompressedSize - escritos + 1;
                const int n = entradaDatos->read(
                    bufer.data(), static_cast<int>(juce::jmin(juce::int64{tamanoDeCopia},
                                                              juce::jmax(queda, juce::int64{1}))));
                if (n <= 0)
                    break;
                if (parar && parar())
                    return razonCancelado;
                if (escritos + n > entrada->uncompressedSize)
                    return "la entrada " + entrada->filename +
                           juce::String::fromUTF8(" es más grande de lo que dice el archivo.");
                if (!salida.write(bufer.data(), static_cast<size_t>(n)))
                    return "no se pudo escribir " + objetivo.getFullPathName() + ".";
                escritos += n;
            }
            // No flush(): JUCE's flush is an fsync per file, which unzip does not pay
            // either; the job's files are a throw-away copy.
            if (escritos != entrada->uncompressedSize)
                return "la entrada " + entrada->filename + " está incompleta.";
        }

        // Unix permission bits, when the archive was made on such a system:
        // plug-in binaries must stay executable.
        const auto modo = (entrada->externalFileAttributes >> 16) & 07777;
        if ((modo & 0100) != 0)
            enDisco.setExecutePermission(true);
        enDisco.setLastModificationTime(entrada->fileTime);
    }
    return {};
}
} // namespace

juce::String extraerZip(const juce::File& archivo, const juce::File& destino, bool& sinEntradas,
                        const std::function<bool()>& parar)
{
    return extraerZipBajo(archivo, destino, sinEntradas, parar, {});
}

ResultadoDeDesempaquetado desempaquetar(const Tarea& tarea, const juce::File& archivo,
                                        juce::String& carpetaTemporal, const std::function<bool()>& parar,
                                        bool conservar, const juce::File& alLado)
{
    ResultadoDeDesempaquetado resultado;
    const auto fallo = [&resultado](const juce::String& error)
    {
        resultado.error = error;
        return resultado;
    };
    const auto ruta = tarea.datos.ruta.isNotEmpty() ? tarea.datos.ruta : tarea.datos.bundle;
    const auto segmentos = segmentosInternos(ruta);

    juce::File carpeta = alLado;
    if (alLado == juce::File())
    {
        // Beside the package: the work folder the download found private, even
        // if another look at the temporary folder would now answer otherwise.
        // Its lock first, so that no cleanup ever sees the folder without it.
        const auto ahora = juce::Time::currentTimeMillis();
        for (juce::int64 extra = 0; extra < 8 && resultado.candado == nullptr; ++extra)
        {
            carpeta = archivo.getParentDirectory().getChildFile(
                nombreDeCarpetaDeDesempaquetado(tarea.datos.sku, ahora + extra));
            auto candado = std::make_shared<plataforma::CandadoDeArchivo>(candadoDeDesempaquetado(carpeta));
            if (!carpeta.exists() && candado->intentar())
                resultado.candado = std::move(candado);
        }
    }
    else if (!segmentos || segmentos->isEmpty())
    {
        if (!conservar)
            archivo.deleteFile();
        return fallo(juce::String::fromUTF8(errorSinPlugin));
    }
    carpetaTemporal = carpeta.getFullPathName();

    bool sinEntradas = false;
    const auto razon = extraerZipBajo(archivo, carpeta, sinEntradas, parar,
                                      alLado == juce::File() ? juce::StringArray() : *segmentos);
    if (!conservar)
        archivo.deleteFile();
    if (sinEntradas)
        return fallo(juce::String::fromUTF8(errorDanado));
    if (razon == razonCancelado)
        return fallo(razon);
    if (razon == razonSinBundle)
        return fallo(juce::String::fromUTF8(errorSinPlugin));
    if (razon.isNotEmpty())
        return fallo(juce::String::fromUTF8(errorDescomprimir) + razon);

    if (!segmentos || segmentos->isEmpty())
        return fallo(juce::String::fromUTF8(errorSinPlugin));
    if (alLado != juce::File())
    {
        resultado.origen = carpeta.getFullPathName();
        return resultado;
    }
    const auto bundle = hijo(carpeta, *segmentos);
    if (!bundle.isDirectory() || !bundle.isAChildOf(carpeta))
        return fallo(juce::String::fromUTF8(errorSinPlugin));
    resultado.origen = bundle.getFullPathName();
    return resultado;
}

} // namespace center
