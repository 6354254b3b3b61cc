/*
 * Builds zip packages in memory and reads them back piece by piece, and also writes the module
 * description and the SVG thumbnails. A package is a prefix, a run of filler and a suffix; the
 * filler is one block repeated on the fly, so a huge package costs little memory. Its CRC is put
 * together from the block's, and its SHA-256 is taken through Paquete::trozo, so the digest covers
 * the same bytes that trozo gives out. A bundle's package is made from real files when they can be
 * read and from placeholder text otherwise.
 */
#include "Paquetes.h"

#include <juce_core/juce_core.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <iostream>

namespace center
{
namespace
{

// Made on first use and shared afterwards; the language makes that first initialisation happen
// once even with several threads. The block size must be a multiple of 8, or the last copy would
// run past the end.
const std::string& bloqueDeRelleno()
{
    static const std::string bloque = []
    {
        std::string b(bytesPorMiB, '\0');
        // It must not be zero: the shifts and XORs below would then give zeros for ever.
        std::uint64_t x = 0x56454c4d4f52414eull; // fixed seed: the filler never changes
        for (std::size_t i = 0; i < b.size(); i += 8)
        {
            x ^= x << 13;
            x ^= x >> 7;
            x ^= x << 17;
            std::memcpy(&b[i], &x, 8);
        }
        return b;
    }();
    return bloque;
}

// Gets the CRC without going through all the filler. For two and a half blocks it joins the
// block's CRC twice, then runs on over the first half of the block. Size 0 gives 0, the CRC of no
// data.
std::uint32_t crcDeRelleno(std::uint64_t tamano)
{
    const auto& b = bloqueDeRelleno();
    static const uLong crcBloque =
        crc32(0L, reinterpret_cast<const Bytef*>(b.data()), static_cast<uInt>(b.size()));
    uLong crc = 0;
    for (std::uint64_t i = 0; i < tamano / bytesPorMiB; ++i)
        crc = crc32_combine(crc, crcBloque, static_cast<z_off_t>(bytesPorMiB));
    const auto resto = static_cast<uInt>(tamano % bytesPorMiB);
    if (resto > 0)
        crc = crc32(crc, reinterpret_cast<const Bytef*>(b.data()), resto);
    return static_cast<std::uint32_t>(crc);
}

// High half first: the byte 0x3a gives '3' and then 'a'.
std::string hex(const unsigned char* p, std::size_t n)
{
    static const char digitos[] = "0123456789abcdef";
    std::string s;
    for (std::size_t i = 0; i < n; ++i)
    {
        s.push_back(digitos[p[i] >> 4]);
        s.push_back(digitos[p[i] & 15]);
    }
    return s;
}

// `zip` must be complete before this call. A piece may be shorter than asked for where one part or
// filler block ends, so the position advances by what came back, and only an empty piece means the
// end.
std::string sha256DePaquete(const Paquete& p)
{
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr);
    for (std::uint64_t desde = 0;;)
    {
        const auto [datos, n] = p.trozo(desde, 1u << 20);
        if (n == 0)
            break;
        EVP_DigestUpdate(ctx, datos, n);
        desde += n;
    }
    unsigned char resumen[32];
    unsigned int largo = 0;
    EVP_DigestFinal_ex(ctx, resumen, &largo);
    EVP_MD_CTX_free(ctx);
    return hex(resumen, largo);
}

// Cuts at the last dot only: "a.b.vst3" gives "a.b". A name without a dot comes back whole.
std::string sinExtension(const std::string& bundle)
{
    const auto punto = bundle.rfind('.');
    return punto == std::string::npos ? bundle : bundle.substr(0, punto);
}

// `raiz` must end in a slash and `modulo` must be the full entry name, as both are used as they
// come.
std::shared_ptr<const Paquete> armarConRelleno(const std::vector<EntradaZip>& entradas,
                                               const std::string& raiz, std::uint64_t bytesDeRelleno,
                                               const std::string& modulo)
{
    EntradaExterna relleno{raiz + "Contents/Resources/relleno-de-demostracion.bin", bytesDeRelleno,
                           crcDeRelleno(bytesDeRelleno)};
    auto p = std::make_shared<Paquete>();
    // Without filler a null pointer is passed, so the archive gets no empty filler entry.
    p->zip = armarZip(entradas, bytesDeRelleno > 0 ? &relleno : nullptr);
    p->sha256 = sha256DePaquete(*p);

    // Entries are stored and their local headers carry no extra field, so the
    // module's data follows its name in the first header that names it.
    const auto entrada = std::find_if(entradas.begin(), entradas.end(),
                                      [&](const EntradaZip& e) { return e.nombre == modulo; });
    // The fixed part of a zip local header is 30 bytes long and the entry's name follows it
    // directly.
    constexpr std::size_t largoDeCabecera = 30;
    const auto nombre = p->zip.prefijo.find(modulo);
    // The signature 30 bytes before the name shows that the match is a header and not the same
    // text inside some file's data. If any test fails, `enElModulo` keeps its default.
    if (entrada != entradas.end() && !entrada->datos.empty() && nombre != std::string::npos &&
        nombre >= largoDeCabecera && p->zip.prefijo.compare(nombre - largoDeCabecera, 4, "PK\3\4") == 0)
        p->enElModulo = nombre + modulo.size() + entrada->datos.size() / 2;
    return p;
}

// The ampersand goes first; done later, it would turn the "&lt;" just made into "&amp;lt;".
std::string escaparXml(const std::string& s)
{
    return juce::String(s)
        .replace("&", "&amp;")
        .replace("<", "&lt;")
        .replace(">", "&gt;")
        .replace("\"", "&quot;")
        .toStdString();
}

} // namespace

// Returns a view, not a copy: the pointer leads into this package or the shared filler block, so
// the package must outlive its use. It never crosses from one part to the next and may return less
// than `maximo`; past the end it gives null and 0.
std::pair<const char*, std::size_t> Paquete::trozo(std::uint64_t desde, std::size_t maximo) const
{
    const auto& pre = zip.prefijo;
    if (desde < pre.size())
        return {pre.data() + desde, std::min<std::size_t>(maximo, pre.size() - desde)};
    // From here on `desde` counts from the start of the next part; the test above rules out going
    // below zero.
    desde -= pre.size();
    if (desde < zip.tamanoExterno)
    {
        const auto enBloque = static_cast<std::size_t>(desde % bytesPorMiB);
        const auto quedan = zip.tamanoExterno - desde;
        // Stops at the nearest of three ends: what was asked for, the end of the block and the end
        // of the filler. Starting 10 bytes into the second block reads from offset 10 and goes no
        // further than that block's end.
        const auto n = std::min<std::uint64_t>({maximo, bytesPorMiB - enBloque, quedan});
        return {bloqueDeRelleno().data() + enBloque, static_cast<std::size_t>(n)};
    }
    desde -= zip.tamanoExterno;
    if (desde < zip.sufijo.size())
        return {zip.sufijo.data() + desde, std::min<std::size_t>(maximo, zip.sufijo.size() - desde)};
    return {nullptr, 0};
}

std::string sha256Hex(const std::string& datos)
{
    unsigned char resumen[32];
    unsigned int largo = 0;
    EVP_Digest(datos.data(), datos.size(), resumen, &largo, EVP_sha256(), nullptr);
    return hex(resumen, largo);
}

std::string moduleinfo(const std::string& nombre, const std::string& version,
                       const std::string& subcategorias)
{
    // A class id that stays the same for a plug-in across versions.
    const auto cid = juce::String(sha256Hex("Velmorand " + nombre)).substring(0, 32).toUpperCase();

    auto* flags = new juce::DynamicObject();
    flags->setProperty("Unicode", true);
    flags->setProperty("Classes Discardable", false);
    flags->setProperty("Component Non Discardable", false);
    auto* fabrica = new juce::DynamicObject();
    fabrica->setProperty("Vendor", "Velmorand");
    fabrica->setProperty("URL", "https://velmorand.com");
    fabrica->setProperty("E-Mail", "soporte@velmorand.com");
    fabrica->setProperty("Flags", juce::var(flags));

    juce::Array<juce::var> subs;
    // "Fx|Reverb" gives two entries; an empty text gives an empty list.
    for (const auto& s : juce::StringArray::fromTokens(juce::String(subcategorias), "|", ""))
        subs.add(s);
    auto* clase = new juce::DynamicObject();
    clase->setProperty("CID", cid);
    clase->setProperty("Category", "Audio Module Class");
    clase->setProperty("Name", juce::String(nombre));
    clase->setProperty("Vendor", "Velmorand");
    clase->setProperty("Version", juce::String(version));
    clase->setProperty("SDKVersion", "VST 3.7.9");
    clase->setProperty("Sub Categories", subs);
    clase->setProperty("Class Flags", 0);
    clase->setProperty("Cardinality", 2147483647);
    clase->setProperty("Snapshots", juce::Array<juce::var>());

    auto* compatibilidad = new juce::DynamicObject();
    compatibilidad->setProperty("Classes", juce::Array<juce::var>());

    // Properties are written in the order they are set, so moving these lines changes the text and
    // which "Version" a reader meets first.
    auto* raiz = new juce::DynamicObject();
    raiz->setProperty("Name", juce::String(nombre));
    raiz->setProperty("Version", juce::String(version)); // the module's version comes first
    raiz->setProperty("Factory Info", juce::var(fabrica));
    raiz->setProperty("Compatibility", juce::var(compatibilidad));
    raiz->setProperty("Classes", juce::Array<juce::var>{juce::var(clase)});
    return juce::JSON::toString(juce::var(raiz), false).toStdString() + "\n";
}

namespace
{

// A built bundle's folders and files under `raiz`, parents first, in name order
// so that the same bundle always gives the same archive; false when a file
// cannot be read.
bool entradasDeBundleReal(const juce::File& bundle, const std::string& raiz,
                          std::vector<EntradaZip>& entradas)
{
    auto hijos =
        bundle.findChildFiles(juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, true);
    std::vector<std::pair<std::string, juce::File>> ordenados;
    for (const auto& hijo : hijos)
    {
        // Symbolic links are left out, so the package holds only the bundle's own files and
        // folders.
        if (hijo.isSymbolicLink())
            continue;
        auto nombre = hijo.getRelativePathFrom(bundle).toStdString();
        // The slash marks a folder in a zip. Added before sorting, it also puts a parent first:
        // "Contents/" is the beginning of "Contents/Resources/" and so sorts ahead of it.
        if (hijo.isDirectory())
            nombre += "/";
        ordenados.emplace_back(std::move(nombre), hijo);
    }
    std::sort(ordenados.begin(), ordenados.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });

    entradas.push_back({raiz, {}});
    for (const auto& [nombre, archivo] : ordenados)
    {
        EntradaZip e{raiz + nombre, {}};
        if (!archivo.isDirectory())
        {
            juce::MemoryBlock bytes;
            // On failure `entradas` is left partly filled, and the caller has to trim it.
            if (!archivo.loadFileAsData(bytes))
                return false;
            e.datos.assign(static_cast<const char*>(bytes.getData()), bytes.getSize());
            struct stat estado
            {
            };
            // Executable when the owner, the group or others may run it; if stat fails, the entry
            // is packed as not executable.
            e.ejecutable =
                ::stat(archivo.getFullPathName().toRawUTF8(), &estado) == 0 && (estado.st_mode & 0111) != 0;
        }
        entradas.push_back(std::move(e));
    }
    return true;
}

} // namespace

// With folder "Y" and bundle "X.vst3", the root is "Y/X.vst3/" and the module
// "Y/X.vst3/Contents/x86_64-linux/X.so". A real bundle needs its module at that path for
// `enElModulo` to be set.
std::shared_ptr<const Paquete> armarPaqueteDeBundle(const DatosDeBundle& d)
{
    std::string base = d.carpetaEnPaquete.empty() ? std::string() : d.carpetaEnPaquete + "/";
    const std::string raiz = base + d.bundle + "/";
    const std::string modulo = sinExtension(d.bundle);
    const std::string archivoDelModulo = raiz + "Contents/x86_64-linux/" + modulo + ".so";

    std::vector<EntradaZip> entradas;
    if (!base.empty())
        entradas.push_back({base, {}});
    // A default-made File means that no real bundle was given.
    if (d.bundleReal != juce::File())
    {
        if (entradasDeBundleReal(d.bundleReal, raiz, entradas))
            return armarConRelleno(entradas, raiz, d.relleno, archivoDelModulo);
        std::cerr << "No se pudo leer el bundle " << d.bundleReal.getFullPathName()
                  << "; se entrega un marcador de posición.\n";
        // Drops what the failed read had added and keeps only the outer folder, if there is one;
        // otherwise the placeholder's entries would repeat names already in the list.
        entradas.resize(base.empty() ? 0 : 1);
    }
    entradas.push_back({raiz, {}});
    entradas.push_back({raiz + "Contents/", {}});
    entradas.push_back({raiz + "Contents/Resources/", {}});
    entradas.push_back(
        {raiz + "Contents/Resources/moduleinfo.json", moduleinfo(d.nombre, d.version, d.subcategorias)});
    entradas.push_back({raiz + "Contents/x86_64-linux/", {}});
    entradas.push_back({archivoDelModulo, "VELMORAND DEMO PLACEHOLDER\n"
                                          "Marcador de posicion del plugin de demostracion " +
                                              d.nombre + " " + d.version +
                                              ".\nNo es codigo ejecutable: el servicio de desarrollo solo "
                                              "entrega este texto en lugar del modulo.\n"});
    return armarConRelleno(entradas, raiz, d.relleno, archivoDelModulo);
}

// Built without filler and without looking for a module, so `enElModulo` is left untouched. The
// digest comes last because it reads the finished zip.
std::shared_ptr<const Paquete> armarPaqueteDeInstalador(const std::string& version)
{
    std::vector<EntradaZip> entradas{
        {"LEEME.txt", "Velmorand Center " + version +
                          "\r\n\r\nInstalador de demostracion del servicio de desarrollo: este archivo "
                          "ocupa el lugar del instalador real y no instala nada.\r\n"}};
    auto p = std::make_shared<Paquete>();
    p->zip = armarZip(entradas);
    p->sha256 = sha256DePaquete(*p);
    return p;
}

std::string miniaturaSvg(const std::string& sku, const std::string& nombre, const std::string& categoria)
{
    // Each category has its colour, as in the banner; the sku shifts it a little.
    const juce::String cat = juce::String(categoria);
    // Only the beginning of the category is compared, case included; whatever matches none of them
    // gets 210.
    const int base = cat.startsWith("ESPACIO")        ? 190
                     : cat.startsWith("INSTRUMENTOS") ? 30
                     : cat.startsWith("SATURACI")     ? 350
                     : cat.startsWith("DIN")          ? 265
                                                      : 210;
    // Four hexadecimal digits of the digest become a shift from -15 to 15, the same each time for
    // one sku. "00ff" is 255, 255 % 31 is 7, and 7 - 15 gives -8, so a base of 190 becomes 182.
    const int desvio = static_cast<int>(std::stoul(sha256Hex(sku).substr(0, 4), nullptr, 16) % 31) - 15;
    // Wraps the hue into 0 to 359: 350 + 15 is 365, which becomes 5.
    const juce::String tono(((base + desvio) % 360 + 360) % 360);

    // "Sala Grande" gives "SG". A name of one word yields a single letter, so its first two are
    // used instead: "Eco" gives "EC".
    juce::String iniciales;
    for (const auto& palabra : juce::StringArray::fromTokens(juce::String(nombre), " ", ""))
        if (palabra.isNotEmpty() && iniciales.length() < 2)
            iniciales += palabra.substring(0, 1).toUpperCase();
    if (iniciales.length() < 2)
        iniciales = juce::String(nombre).substring(0, 2).toUpperCase();

    const auto acento = "hsl(" + tono + ",85%,60%)";
    // The chain starts from a juce::String because two plain literals cannot be joined with +. The
    // initials and the category are escaped, since they come from the catalogue and could hold
    // markup characters.
    const auto svg =
        juce::String(
            R"(<svg xmlns="http://www.w3.org/2000/svg" width="160" height="160" viewBox="0 0 160 160">)") +
        "<defs><linearGradient id=\"f\" x1=\"0\" y1=\"0\" x2=\"0\" y2=\"1\">" +
        "<stop offset=\"0\" stop-color=\"hsl(" + tono + ",30%,17%)\"/>" +
        "<stop offset=\"1\" stop-color=\"hsl(" + tono + ",25%,8%)\"/></linearGradient></defs>" +
        "<rect width=\"160\" height=\"160\" rx=\"22\" fill=\"url(#f)\"/>" +
        "<circle cx=\"132\" cy=\"28\" r=\"7\" fill=\"" + acento + "\"/>" +
        "<path d=\"M18 120 Q38 92 58 120 T98 120 T138 120\" fill=\"none\" stroke=\"" + acento +
        "\" stroke-width=\"4\" stroke-linecap=\"round\"/>" +
        "<text x=\"80\" y=\"92\" text-anchor=\"middle\" font-family=\"Inter,sans-serif\" font-size=\"50\" " +
        "font-weight=\"700\" fill=\"#fff\">" + escaparXml(iniciales.toStdString()) + "</text>" +
        "<text x=\"80\" y=\"146\" text-anchor=\"middle\" font-family=\"Inter,sans-serif\" font-size=\"11\" " +
        "font-weight=\"600\" letter-spacing=\"2\" fill=\"" + acento + "\">" + escaparXml(categoria) +
        "</text></svg>\n";
    return svg.toStdString();
}

} // namespace center
