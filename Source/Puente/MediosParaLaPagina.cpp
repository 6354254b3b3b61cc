/*
 * Fetches catalogue files into memory for the page, after checking the path it asked for. pedir
 * refuses a bad path on the caller's thread and gives the rest to a pool, where traer checks
 * again, since it can also be called directly. rutaEnElServicio decides which paths pass, with
 * tipoDe as its list of accepted extensions. The jobs poll `parar`, which the destructor sets to
 * end them early.
 */
#include "Puente/MediosParaLaPagina.h"

#include "Motor/Trabajos/TraidaEnMemoria.h"

namespace center::medios
{

namespace
{
// Where the catalogue's files are; the page builds its addresses the same way.
const juce::String bajoElServicio = "/v1/descargas/";

// Letters, digits, the marks encodeURIComponent leaves as they are, and its
// escapes.
const char* const admitidos = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789/-_.~!*'()%";

// A step as the service reads it: escapes undone, refused when one was
// malformed or hides a separator or a control character.
std::optional<juce::String> pasoDecodificado(const juce::String& paso)
{
    // Bytes are gathered first and read as UTF-8 at the end, because one character may take
    // several escapes: %C3%B1 is a single ñ.
    juce::MemoryOutputStream bytes;
    for (int i = 0; i < paso.length(); ++i)
    {
        const auto c = paso[i];
        if (c != '%')
        {
            bytes.writeByte(static_cast<char>(c));
            continue;
        }
        // A digit past the end reads as 0, which is no hex digit and gives -1, so a step ending in
        // "%" or "%4" is refused.
        const auto alto = juce::CharacterFunctions::getHexDigitValue(i + 1 < paso.length() ? paso[i + 1] : 0);
        const auto bajo = juce::CharacterFunctions::getHexDigitValue(i + 2 < paso.length() ? paso[i + 2] : 0);
        if (alto < 0 || bajo < 0)
            return std::nullopt;
        const auto byte = static_cast<unsigned char>(alto * 16 + bajo);
        // %2F gives 2*16+15 = 47, the "/", and is refused. An escaped "%" is refused too: %2541
        // would become %41, which a second decoding would turn into "A".
        if (byte < 0x20 || byte == 0x7f || byte == '/' || byte == '\\' || byte == '%')
            return std::nullopt;
        bytes.writeByte(static_cast<char>(byte));
        i += 2;
    }
    return bytes.toUTF8();
}
} // namespace

std::optional<juce::String> rutaEnElServicio(const juce::String& pedida)
{
    if (!pedida.startsWith(prefijo) || pedida.length() > 600)
        return std::nullopt;
    const auto ruta = pedida.substring(static_cast<int>(std::strlen(prefijo)));
    // "?", "#" and the backslash are not among the admitted characters, so no query or fragment
    // can ride along with the path.
    if (!ruta.startsWith(bajoElServicio) || !ruta.containsOnly(admitidos))
        return std::nullopt;
    juce::StringArray pasos;
    pasos.addTokens(ruta.substring(bajoElServicio.length()), "/", {});
    juce::String ultimo;
    for (const auto& paso : pasos)
    {
        // Steps are compared once decoded, so "%2e%2e" is caught as "..". Doubled or trailing
        // slashes give an empty step and are refused as well.
        const auto claro = pasoDecodificado(paso);
        if (!claro || claro->isEmpty() || *claro == "." || *claro == "..")
            return std::nullopt;
        ultimo = *claro;
    }
    if (pasos.isEmpty() || tipoDe(ultimo).isEmpty())
        return std::nullopt;
    // Returned with its escapes still in place, ready to be joined to the service's address.
    return ruta;
}

juce::String tipoDe(const juce::String& ruta)
{
    static const std::pair<const char*, const char*> tipos[] = {
        {".webp", "image/webp"}, {".png", "image/png"},   {".jpg", "image/jpeg"}, {".jpeg", "image/jpeg"},
        {".gif", "image/gif"},   {".avif", "image/avif"}, {".mp4", "video/mp4"},  {".webm", "video/webm"},
        {".m4v", "video/mp4"},   {".ogv", "video/ogg"},
    };
    // The name must be longer than the extension: "a.png" has 5 characters against 4 and passes, a
    // bare ".png" does not.
    for (const auto& [extension, tipo] : tipos)
        if (ruta.endsWithIgnoreCase(extension) && ruta.length() > static_cast<int>(std::strlen(extension)))
            return tipo;
    return {};
}

std::optional<Medio> traer(const juce::String& servicio, const juce::String& pedida,
                           const std::function<bool()>& debeParar)
{
    const auto ruta = rutaEnElServicio(pedida);
    if (!ruta)
        return std::nullopt;
    // The path brings its own leading slash, so those at the end of the address are trimmed. The
    // size bound is 48 * 1,048,576 = 50,331,648 bytes.
    const auto traida = traerEnMemoria(servicio.trimCharactersAtEnd("/") + *ruta, tamanoMaximo, debeParar);
    if (traida.fallo != FalloDeDescarga::ninguno || traida.estado != 200)
        return std::nullopt;
    Medio medio;
    const auto* bytes = static_cast<const std::byte*>(traida.cuerpo.getData());
    medio.datos.assign(bytes, bytes + traida.cuerpo.getSize());
    medio.tipoMime = tipoDe(*ruta);
    return medio;
}

} // namespace center::medios

namespace center
{

MediosParaLaPagina::MediosParaLaPagina(std::function<juce::String()> s) : servicio(std::move(s)) {}

MediosParaLaPagina::~MediosParaLaPagina()
{
    // Set before waiting, so that running fetches see it and end early; the wait has no limit
    // because the jobs read `parar` through `this`.
    parar = true;
    hilos.removeAllJobs(true, -1);
}

bool MediosParaLaPagina::pedir(const juce::String& pedida,
                               std::function<void(std::optional<medios::Medio>)> listo)
{
    if (!medios::rutaEnElServicio(pedida))
        return false;
    // The address is asked for here, on the caller's thread, and the job keeps its own copy. The
    // pool has four threads, so a fifth request waits for one to be free.
    hilos.addJob([this, pedida, direccion = servicio(), listo = std::move(listo)]
                 { listo(medios::traer(direccion, pedida, [this] { return parar.load(); })); });
    return true;
}

} // namespace center
