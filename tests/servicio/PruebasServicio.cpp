// The development service as its users see it: the real executable on a free
// port with a fresh data folder, spoken to over HTTP.

#include "ServicioDePrueba.h"

#include <arpa/inet.h>
#include <atomic>
#include <netinet/in.h>
#include <sys/socket.h>
#include <poll.h>
#include <sys/stat.h>

using namespace prueba_servicio;

// The loop checks the shape of each entry and counts the optional traits. The totals after it then
// prove that the demo data has at least one plug-in of each kind. Without those totals a catalogue
// that had lost, say, its video would still pass, and the later tests that look for such entries
// would have nothing to work on.
TEST(Servicio, ArrancaEnUnPuertoLibreYSirveElCatalogoConTodosSusCampos)
{
    Servicio s;
    ASSERT_GT(s.puerto, 0);
    const auto cat = s.catalogo();
    ASSERT_TRUE(cat.isObject());

    const auto* categorias = cat["categorias"].getArray();
    ASSERT_NE(categorias, nullptr);
    EXPECT_EQ(categorias->size(), 4);
    const auto* plugins = cat["plugins"].getArray();
    ASSERT_NE(plugins, nullptr);
    EXPECT_GE(plugins->size(), 10);

    int nuevos = 0, instrumentos = 0, conAnteriores = 0, conNovedades = 0, conWeb = 0, conRuta = 0,
        conVideo = 0;
    // `insert(...).second` is false when the value is already in the set, so a sku that appears
    // twice fails at its second entry.
    std::set<std::string> skus;
    for (const auto& p : *plugins)
    {
        SCOPED_TRACE(texto(p["sku"]));
        for (const char* campo : {"sku", "nombre", "descripcion", "categoria", "version", "bundle", "archivo",
                                  "sha256", "imagen"})
            EXPECT_TRUE(p[campo].isString() && p[campo].toString().isNotEmpty()) << campo;
        EXPECT_TRUE(skus.insert(texto(p["sku"])).second);
        EXPECT_TRUE(categorias->contains(p["categoria"]));
        EXPECT_TRUE(p["bundle"].toString().endsWithIgnoreCase(".vst3"));
        // `containsOnly` says nothing about length and the length check says nothing about the
        // characters. Only the two together require 64 lower-case hexadecimal digits, the form
        // that the digest comparisons in the other tests expect.
        EXPECT_TRUE(p["sha256"].toString().containsOnly("0123456789abcdef"));
        EXPECT_EQ(p["sha256"].toString().length(), 64);
        EXPECT_GT(static_cast<juce::int64>(p["tamano"]), 0);
        EXPECT_TRUE(p["nuevo"].isBool() && p["instrumento"].isBool());
        // A bool adds 0 or 1 here, so each counter ends as the number of entries with that trait.
        // The line above has already required real booleans, because a missing property would
        // otherwise convert quietly to false.
        nuevos += static_cast<bool>(p["nuevo"]);
        instrumentos += static_cast<bool>(p["instrumento"]);
        conAnteriores += p["anteriores"].isArray();
        conNovedades += p.hasProperty("novedades");
        conWeb += p.hasProperty("web");
        conVideo += p.hasProperty("video");
        if (p.hasProperty("ruta"))
        {
            // `ruta` must be one folder followed by the bundle. "Carpeta/X.vst3" rebuilds to
            // itself and passes; "A/B/X.vst3" rebuilds to "A/X.vst3" and fails. A value with no
            // slash fails too, since the text before the first slash is then the whole string:
            // "X.vst3" becomes "X.vst3/X.vst3".
            ++conRuta;
            EXPECT_EQ(p["ruta"].toString().upToFirstOccurrenceOf("/", false, false) + "/" +
                          p["bundle"].toString(),
                      p["ruta"].toString());
        }
    }
    EXPECT_GT(nuevos, 0);
    EXPECT_GT(instrumentos, 0);
    EXPECT_GT(conAnteriores, 0);
    EXPECT_GT(conNovedades, 0);
    EXPECT_GT(conWeb, 0);
    EXPECT_EQ(conRuta, 1);
    EXPECT_EQ(conVideo, 1);

    const auto banner = cat["banner"];
    for (const char* campo : {"kicker", "titulo", "texto", "boton"})
        EXPECT_TRUE(banner[campo].toString().isNotEmpty()) << campo;
    // Three pictures packed with the page.
    ASSERT_TRUE(banner["imagenes"].isArray());
    EXPECT_EQ(banner["imagenes"].size(), 3);
    for (const auto& imagen : *banner["imagenes"].getArray())
        EXPECT_TRUE(imagen.toString().startsWith("img/banner-") && imagen.toString().endsWith(".webp"));
    EXPECT_TRUE(
        juce::StringArray({"todos", "mios", "act", "nuevo", "inst"}).contains(banner["accion"].toString()));

    const auto center = cat["center"];
    const auto partes = juce::StringArray::fromTokens(center["version"].toString(), ".", "");
    // The three parts are weighted into one number so that they compare in order: 1.0.7 gives
    // 1000007 and is not enough, while 1.0.8 gives 1000008 and 1.2.0 gives 1002000. The weights
    // hold as long as the second and third parts stay below 1000. A part that is absent reads as
    // 0.
    EXPECT_GT(partes[0].getIntValue() * 1000000 + partes[1].getIntValue() * 1000 + partes[2].getIntValue(),
              1000007);
    // The Windows installer under its old name, and one per platform.
    EXPECT_EQ(texto(center["archivos"]["windows"]), texto(center["archivo"]));
    for (const auto* plataforma : {"windows", "linux"})
    {
        // The names come from the catalogue itself, so this proves that the announced files can be
        // fetched, not merely that the fields are there.
        const auto instalador = s.get("/v1/descargas/" + texto(center["archivos"][plataforma]));
        ASSERT_TRUE(instalador) << plataforma;
        EXPECT_EQ(instalador->status, 200) << plataforma;
        EXPECT_FALSE(instalador->body.empty()) << plataforma;
    }
}

// Each package is followed from its catalogue entry to the bytes served and on to the files inside
// the archive. Size, digest, version and module are compared at the step where they can first be
// seen, so a failure tells which link of that chain broke.
TEST(Servicio, CadaPaqueteCoincideConSuDigestoYTraeElBundleConSuVersion)
{
    Servicio s;
    const auto cat = s.catalogo();
    // The bundles this build made, which the service packs by default.
    const auto plugins = juce::File::isAbsolutePath(VELMORAND_CARPETA_PLUGINS)
                             ? juce::File(VELMORAND_CARPETA_PLUGINS)
                             : juce::File();
    // Counts the packages whose module was compared with a built one. When the configured folder
    // is not an absolute path, `plugins` is the empty File, no such comparison is made and the
    // packages are expected to hold placeholders.
    int reales = 0;
    for (const auto& p : *cat["plugins"].getArray())
    {
        SCOPED_TRACE(texto(p["sku"]));
        // The page encodes each segment of the path.
        juce::StringArray segmentos;
        // Splitting before escaping keeps the slashes as separators; escaping the whole path at
        // once would turn them into escaped characters and the route would no longer have its
        // segments.
        for (const auto& seg : juce::StringArray::fromTokens(p["archivo"].toString(), "/", ""))
            segmentos.add(juce::URL::addEscapeChars(seg, false));
        // The agent sent with these downloads is the one that the state request near the end of
        // the test expects to find recorded.
        auto r = s.get("/v1/descargas/" + segmentos.joinIntoString("/").toStdString(),
                       {{"User-Agent", "VelmorandCenter/" VELMORAND_VERSION}});
        ASSERT_TRUE(r);
        ASSERT_EQ(r->status, 200);
        // Three sources have to agree on the size: the header, the bytes received and the
        // catalogue. The digest then covers the content, which equal sizes alone would not.
        EXPECT_EQ(r->get_header_value("Content-Length"), std::to_string(r->body.size()));
        EXPECT_EQ(static_cast<juce::int64>(r->body.size()), static_cast<juce::int64>(p["tamano"]));
        EXPECT_EQ(sha256(r->body), texto(p["sha256"]));

        const auto destino = s.carpeta.getChildFile("paquete-" + texto(p["sku"]));
        // A plug-in with `ruta` is packed under its extra folder, so the place to look for the
        // bundle inside the archive is `ruta` when there is one and the plain bundle name
        // otherwise.
        const auto bundle = desempaquetarEnMemoria(
            r->body, destino, p.hasProperty("ruta") ? texto(p["ruta"]) : texto(p["bundle"]));
        const auto info = bundle.getChildFile("Contents/Resources/moduleinfo.json");
        ASSERT_TRUE(info.existsAsFile());
        EXPECT_EQ(versionDeModuleinfo(info.loadFileAsString()), texto(p["version"]));
        EXPECT_TRUE(json(info.loadFileAsString().toStdString()).isObject());

        // The module is the plug-in this build made for that version, packed
        // executable, or else a labelled placeholder, plainly not code.
        const auto nombreModulo =
            "Contents/x86_64-linux/" + p["bundle"].toString().upToLastOccurrenceOf(".", false, false) + ".so";
        // The module is named after the bundle with its last extension replaced: "Sauvrenik.vst3"
        // gives "Contents/x86_64-linux/Sauvrenik.so". The same relative path is used in the
        // unpacked copy, in the build folder and inside the archive.
        const auto modulo = bundle.getChildFile(nombreModulo);
        ASSERT_TRUE(modulo.existsAsFile());
        // Built bundles are filed by version first, so a published version with no build of its
        // own finds no file here and takes the placeholder branch.
        const auto construido = plugins.getChildFile(p["version"].toString())
                                    .getChildFile(p["bundle"].toString())
                                    .getChildFile(nombreModulo);
        if (plugins != juce::File() && construido.existsAsFile())
        {
            ++reales;
            EXPECT_TRUE(modulo.hasIdenticalContentTo(construido));
            // The stream reads straight from the response body (false means no copy), and the
            // ZipFile refers to the stream without owning it. Body, stream and ZipFile must
            // therefore be declared in this order, so that each one outlives its user.
            juce::MemoryInputStream entrada(r->body.data(), r->body.size(), false);
            juce::ZipFile zip(entrada);
            const auto* entrada_ = zip.getEntry(
                (p.hasProperty("ruta") ? p["ruta"].toString() : p["bundle"].toString()) + "/" + nombreModulo);
            ASSERT_NE(entrada_, nullptr);
            // Archives made for Unix keep the file mode in the upper 16 bits of the external
            // attributes. Shifting by 16 and masking with 0777 leaves the permissions: a regular
            // file with mode 0100755 gives 0755. The mode is read from the archive entry, so it
            // does not depend on how the test unpacked the file.
            EXPECT_EQ((entrada_->externalFileAttributes >> 16) & 0777u, 0755u);
        }
        else
            EXPECT_TRUE(modulo.loadFileAsString().startsWith("VELMORAND DEMO PLACEHOLDER"));
    }
    if (plugins != juce::File())
    {
        // Guards the branch above: if the build folder's layout changed, every package would fall
        // back to the placeholder check and pass without a real module having been compared.
        EXPECT_GE(reales, 2);
    }
    // The condition turns a failed state request into an empty string, which fails the comparison
    // instead of dereferencing an empty result.
    EXPECT_EQ(s.get("/control/estado") ? texto(json(s.get("/control/estado")->body)["ultimoAgente"]) : "",
              "VelmorandCenter/" VELMORAND_VERSION);

    // Another service, another folder: the same bytes.
    Servicio otro;
    // Comparing the lists is enough to compare the packages: they contain the digests, and the
    // loop above has tied the first service's digests to the bytes it serves.
    EXPECT_EQ(aJson(otro.catalogo()["plugins"]), aJson(cat["plugins"]));
}

// Its port is its own: a second service asked for the port of one that runs
// (another test's, left there or started in a restart's gap) cannot listen
// and says so, rather than take half of the first one's connections.
TEST(Servicio, ElPuertoNoSeComparte)
{
    // `primero` has to stay in scope while `segundo` starts, since its running service is what
    // occupies the port. A `puerto` of zero or less is how a service that never came to listen
    // shows up here.
    Servicio primero;
    ASSERT_GT(primero.puerto, 0);
    Servicio segundo({"--puerto", std::to_string(primero.puerto)});
    EXPECT_LE(segundo.puerto, 0);
}

TEST(Servicio, SirveMiniaturasYVideoYNiegaLoQueNoExiste)
{
    Servicio s;
    const auto p = s.plugin("orl-01");
    auto img = s.get("/v1/descargas/" + texto(p["imagen"]));
    ASSERT_TRUE(img);
    EXPECT_EQ(img->status, 200);
    EXPECT_EQ(img->get_header_value("Content-Type"), "image/svg+xml");
    EXPECT_NE(img->body.find("<svg"), std::string::npos);

    const auto cat = s.catalogo();
    // Plug-ins without a video are skipped, so this loop alone would pass on a catalogue with
    // none. The catalogue test is what requires exactly one.
    for (const auto& q : *cat["plugins"].getArray())
        if (q.hasProperty("video"))
        {
            auto v = s.get("/v1/descargas/" + texto(q["video"]));
            ASSERT_TRUE(v);
            EXPECT_EQ(v->status, 200);
            EXPECT_EQ(v->get_header_value("Content-Type"), "video/webm");
            EXPECT_EQ(v->body.substr(0, 4), std::string("\x1a\x45\xdf\xa3", 4)); // the WebM signature
        }

    // Four different ways of not existing: an unpublished version of a known package, a path that
    // climbs with ".." to a file of the data folder, an unknown picture and an unknown route. Each
    // must give 404 with an error text, not an empty answer.
    for (const char* ruta : {"/v1/descargas/trv-01/Torvela-9.9.9.zip", "/v1/descargas/../cuentas.json",
                             "/v1/descargas/imagenes/nada.svg", "/v1/nada"})
    {
        auto r = s.get(ruta);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 404) << ruta;
        EXPECT_FALSE(errorDe(r).empty()) << ruta;
    }
}

TEST(Servicio, PublicarUnaVersionCambiaElCatalogoYSuPaquete)
{
    Servicio s;
    // Taken before publishing because the entry is replaced: its digest shows afterwards that the
    // package changed, and its `archivo` is the only record here of where the former version is
    // served.
    const auto antes = s.plugin("svr-08");
    auto r = s.post("/control/publicar", objeto({{"sku", "svr-08"},
                                                 {"version", "1.3.0"},
                                                 {"novedades", juce::String::fromUTF8("Más graves.")}}));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);

    const auto despues = s.plugin("svr-08");
    EXPECT_EQ(texto(despues["version"]), "1.3.0");
    EXPECT_EQ(despues["novedades"].toString(), juce::String::fromUTF8("Más graves."));
    EXPECT_NE(texto(despues["sha256"]), texto(antes["sha256"]));
    auto paquete = s.get("/v1/descargas/" + texto(despues["archivo"]));
    ASSERT_TRUE(paquete);
    EXPECT_EQ(sha256(paquete->body), texto(despues["sha256"]));
    const auto bundle = desempaquetarEnMemoria(paquete->body, s.carpeta.getChildFile("p"), "Sauvrenik.vst3");
    EXPECT_EQ(
        versionDeModuleinfo(bundle.getChildFile("Contents/Resources/moduleinfo.json").loadFileAsString()),
        "1.3.0");
    // The former version stays downloadable.
    EXPECT_EQ(s.get("/v1/descargas/" + texto(antes["archivo"]))->status, 200);

    // The first request fails only because 1.3.0 was published above, so it must stay after that
    // step. The others name an unknown sku and a version that is not a number.
    for (const auto& malo :
         {objeto({{"sku", "svr-08"}, {"version", "1.3.0"}}), objeto({{"sku", "x"}, {"version", "1"}}),
          objeto({{"sku", "svr-08"}, {"version", "dos"}})})
        EXPECT_EQ(s.post("/control/publicar", malo)->status, 400) << aJson(malo);

    EXPECT_EQ(s.post("/control/center", objeto({{"version", "1.2.0"}}))->status, 200);
    EXPECT_EQ(texto(s.catalogo()["center"]["version"]), "1.2.0");

    // What was published survives a restart with the same data folder.
    s.borrar = false;
    // With `borrar` off, `s` leaves its data folder alone and the test has to delete it. `otra`
    // lives in an inner block so that it has ended before the folder is removed.
    const auto carpeta = s.carpeta;
    {
        Servicio otra({}, carpeta);
        EXPECT_EQ(texto(otra.plugin("svr-08")["version"]), "1.3.0");
        // Resetting takes effect in the running service: the same `otra` that loaded 1.3.0 from
        // the folder offers 1.2.0 on the next request, with no restart in between.
        EXPECT_EQ(otra.post("/control/reiniciar", objeto({}))->status, 200);
        EXPECT_EQ(texto(otra.plugin("svr-08")["version"]), "1.2.0");
    }
    carpeta.deleteRecursively();
}

TEST(Servicio, EntrarConContrasena)
{
    Servicio s;
    // A wrong password and an unknown account must give the same status and the same phrase, so
    // the answer does not tell whether an account exists. Malformed input is a different case and
    // gets 400, as the two requests after them show.
    auto mal = s.post("/v1/sesion/entrar", conContrasena(demo, "otra"));
    ASSERT_TRUE(mal);
    EXPECT_EQ(mal->status, 401);
    EXPECT_NE(errorDe(mal).find("no coinciden"), std::string::npos);
    auto nadie = s.post("/v1/sesion/entrar", conContrasena("nadie@velmorand.com", contrasenaDemo));
    EXPECT_EQ(nadie->status, 401);
    EXPECT_NE(errorDe(nadie).find("no coinciden"), std::string::npos);
    EXPECT_EQ(s.post("/v1/sesion/entrar", conContrasena("sin-arroba", "x"))->status, 400);
    EXPECT_EQ(s.cliente().Post("/v1/sesion/entrar", "{no es json", "application/json")->status, 400);

    // The address is sent with spaces around it and capitals in it. The answer must carry it as
    // `demo`, which shows that the service normalises it before looking up the account.
    auto bien = s.post("/v1/sesion/entrar", conContrasena(" Demo@Velmorand.com ", contrasenaDemo));
    ASSERT_TRUE(bien);
    ASSERT_EQ(bien->status, 200);
    const auto r = json(bien->body);
    const auto token = texto(r["token"]);
    EXPECT_GE(token.size(), 32u);
    EXPECT_EQ(texto(r["cliente"]["email"]), demo);
    EXPECT_EQ(texto(r["cliente"]["nombre"]), "Cliente Demo");

    auto yo = s.get("/v1/yo", {{"Authorization", "Bearer " + token}});
    ASSERT_TRUE(yo);
    EXPECT_EQ(yo->status, 200);
    EXPECT_EQ(texto(json(yo->body)["nombre"]), "Cliente Demo");
    EXPECT_EQ(texto(json(yo->body)["dispositivo"]), "Estudio");

    // No header at all, an unknown token, and the valid token without its "Bearer " prefix. The
    // last one shows that the scheme is required and not only the value.
    for (const auto& h : {httplib::Headers{}, httplib::Headers{{"Authorization", "Bearer otro"}},
                          httplib::Headers{{"Authorization", token}}})
    {
        auto no = s.get("/v1/yo", h);
        EXPECT_EQ(no->status, 401);
        EXPECT_FALSE(errorDe(no).empty());
    }

    // Neither the password nor the token is kept in the clear, and only the owner reads the files.
    for (const char* nombre : {"cuentas.json", "sesiones.json"})
    {
        // A file that does not exist reads as empty text and would pass both `contains` checks.
        // The `stat` assertion below is what proves that the file is there.
        const auto f = s.carpeta.getChildFile(nombre);
        EXPECT_FALSE(f.loadFileAsString().contains(contrasenaDemo)) << nombre;
        EXPECT_FALSE(f.loadFileAsString().contains(token)) << nombre;
        struct stat st
        {
        };
        ASSERT_EQ(stat(f.getFullPathName().toRawUTF8(), &st), 0);
        // The mask drops the file type and leaves the permissions, where 0600 means read and write
        // for the owner and nothing for group and others.
        EXPECT_EQ(st.st_mode & 0777, 0600u) << nombre;
    }
}

TEST(Servicio, EntrarConCodigoQueSoloVaUnaVez)
{
    Servicio s;
    ASSERT_EQ(s.post("/v1/sesion/codigo", objeto({{"email", "demo@velmorand.com"}}))->status, 200);
    const auto primero = s.ultimoCodigo();
    ASSERT_EQ(primero.size(), 6u);
    ASSERT_EQ(s.post("/v1/sesion/codigo", objeto({{"email", "demo@velmorand.com"}}))->status, 200);
    const auto codigo = s.ultimoCodigo();
    ASSERT_EQ(codigo.size(), 6u);

    // Two codes drawn at random may be equal. In that case the first one is also the newest, and
    // trying it here would succeed and use it up, so the check is skipped.
    if (primero != codigo) // only the newest code counts
    {
        EXPECT_EQ(s.post("/v1/sesion/entrar", conCodigo(demo, primero))->status, 401);
    }
    // A fixed wrong code could happen to be the right one. When the code is "000000" this sends
    // "000001", so the attempt is certain to fail.
    auto mal = s.post("/v1/sesion/entrar", conCodigo(demo, codigo == "000000" ? "000001" : "000000"));
    EXPECT_EQ(mal->status, 401);
    EXPECT_NE(errorDe(mal).find("no coinciden"), std::string::npos);

    // Spaces around the code are accepted, as a pasted code may bring them. This login comes after
    // failed tries, so it also shows that a few wrong codes do not cancel the valid one.
    auto bien = s.post("/v1/sesion/entrar", conCodigo(demo, " " + codigo + " "));
    ASSERT_EQ(bien->status, 200);
    EXPECT_EQ(texto(json(bien->body)["cliente"]["email"]), demo);

    auto otraVez = s.post("/v1/sesion/entrar", conCodigo(demo, codigo));
    EXPECT_EQ(otraVez->status, 401);
    EXPECT_NE(errorDe(otraVez).find("no coinciden"), std::string::npos);

    // An address without an account gets the same answer and no code.
    EXPECT_EQ(s.post("/v1/sesion/codigo", objeto({{"email", "nadie@velmorand.com"}}))->status, 200);
    // The last code in the mailbox is still the one from before, which is how the test sees that
    // nothing was sent to the unknown address although the answer was 200.
    EXPECT_EQ(s.ultimoCodigo(), codigo);
    EXPECT_EQ(s.post("/v1/sesion/codigo", objeto({{"email", "mal"}}))->status, 400);
}

TEST(Servicio, UnCodigoVencidoNoSirve)
{
    Servicio s({"--vida-codigo", "1"});
    ASSERT_EQ(s.post("/v1/sesion/codigo", objeto({{"email", juce::String(demo)}}))->status, 200);
    const auto codigo = s.ultimoCodigo();
    // The code lives one second; the extra 300 ms keep the test from asking right at the limit.
    std::this_thread::sleep_for(std::chrono::milliseconds(1300));
    auto r = s.post("/v1/sesion/entrar", conCodigo(demo, codigo));
    EXPECT_EQ(r->status, 401);
    EXPECT_FALSE(errorDe(r).empty());
}

TEST(Servicio, LaCuentaDeDemostracionSeConfigura)
{
    // The service is a separate process that inherits the environment at its start, so the
    // variable must be set before `s` is built. It is removed straight afterwards so that services
    // started by later tests get the default password again.
    setenv("VELMORAND_DEMO_CONTRASENA", "otra-clave", 1);
    Servicio s({"--correo-demo", "prueba@velmorand.com"});
    unsetenv("VELMORAND_DEMO_CONTRASENA");
    EXPECT_EQ(s.post("/v1/sesion/entrar", conContrasena("prueba@velmorand.com", "otra-clave"))->status, 200);
    EXPECT_EQ(s.post("/v1/sesion/entrar", conContrasena("prueba@velmorand.com", contrasenaDemo))->status,
              401);

    // A disabled account is refused with its own sentence.
    ASSERT_EQ(s.post("/control/cuenta", objeto({{"email", "baja@velmorand.com"},
                                                {"nombre", ""},
                                                {"contrasena", "x1"},
                                                {"activa", false}}))
                  ->status,
              200);
    auto baja = s.post("/v1/sesion/entrar", conContrasena("baja@velmorand.com", "x1"));
    // The status and the text both differ from those of a wrong password: 403 instead of 401, and
    // without the phrase that the other refusals carry.
    EXPECT_EQ(baja->status, 403);
    EXPECT_EQ(errorDe(baja).find("no coinciden"), std::string::npos);
}

TEST(Servicio, RespondeAlOrigenDeLaPaginaConCors)
{
    Servicio s;
    auto pre =
        s.cliente().Options("/v1/yo", {{"Origin", "juce://juce.backend"},
                                       {"Access-Control-Request-Method", "GET"},
                                       {"Access-Control-Request-Headers", "authorization, content-type"}});
    ASSERT_TRUE(pre);
    EXPECT_EQ(pre->status, 204);
    EXPECT_EQ(pre->get_header_value("Access-Control-Allow-Origin"), "juce://juce.backend");
    const auto metodos = pre->get_header_value("Access-Control-Allow-Methods");
    EXPECT_NE(metodos.find("GET"), std::string::npos);
    EXPECT_NE(metodos.find("POST"), std::string::npos);
    // Header names do not depend on case, so the list is lowered before searching; the service is
    // free to write "Content-Type" or "content-type".
    const auto cabeceras = juce::String(pre->get_header_value("Access-Control-Allow-Headers")).toLowerCase();
    EXPECT_TRUE(cabeceras.contains("content-type") && cabeceras.contains("authorization"));

    auto cat = s.get("/v1/center/catalogo", {{"Origin", "juce://juce.backend"}});
    EXPECT_EQ(cat->get_header_value("Access-Control-Allow-Origin"), "juce://juce.backend");
    // The request of another origin is still answered. What is missing is the header that would
    // let a browser hand the answer to that page.
    auto ajeno = s.get("/v1/center/catalogo", {{"Origin", "https://otro.example"}});
    EXPECT_FALSE(ajeno->has_header("Access-Control-Allow-Origin"));
    // Control routes do not grant access even to the program's own page. Getting no response at
    // all also counts as not granting it.
    auto control = s.cliente().Options("/control/fallos", {{"Origin", "juce://juce.backend"}});
    EXPECT_FALSE(control && control->has_header("Access-Control-Allow-Origin"));
}

TEST(Servicio, ElControlSoloAtiendeJsonDeEstaComputadora)
{
    Servicio s;
    // A browser may send text/plain across origins without asking first, whereas a JSON body needs
    // a preflight. That is why the content type is checked before the body is used.
    auto sinJson = s.cliente().Post("/control/fallos", R"({"error500":["catalogo"]})", "text/plain");
    ASSERT_TRUE(sinJson);
    EXPECT_EQ(sinJson->status, 415);
    auto otroHost = s.cliente().Post("/control/fallos", {{"Host", "velmorand.example:80"}},
                                     R"({"error500":["catalogo"]})", "application/json");
    EXPECT_EQ(otroHost->status, 403);
    // Both refused requests tried to make the catalogue fail with 500. A 200 here proves that they
    // were not merely answered with an error but also had no effect.
    EXPECT_EQ(s.get("/v1/center/catalogo")->status, 200);
    EXPECT_EQ(s.post("/control/fallos", objeto({{"error500", juce::Array<juce::var>{"nada"}}}))->status, 400);

    // Only with the token the service printed: none, another one, or one of
    // another length are all refused and change nothing.
    for (const httplib::Headers& cabeceras :
         {httplib::Headers{}, httplib::Headers{{"X-Velmorand-Control", std::string(s.ficha.size(), '0')}},
          httplib::Headers{{"X-Velmorand-Control", s.ficha + "0"}}})
    {
        // A client of its own, because the requests made through `s` are accepted on these routes
        // and so would not show the refusal.
        httplib::Client ajeno("127.0.0.1", s.puerto);
        // `set_default_headers` replaces the whole set, which is enough because a case has at most
        // one header. The first case has none and leaves the client as it was built.
        for (auto& [nombre, valor] : cabeceras)
            ajeno.set_default_headers({{nombre, valor}});
        auto r = ajeno.Post("/control/fallos", R"({"error500":["catalogo"]})", "application/json");
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 403);
        EXPECT_EQ(ajeno.Get("/control/buzon")->status, 403);
    }
    EXPECT_EQ(s.ficha.size(), 32u);
    EXPECT_EQ(s.get("/v1/center/catalogo")->status, 200);

    // By default there is no control interface at all.
    Servicio sinControl({"--sin-control"});
    // Without the interface there is no token to print, and its routes are answered like any
    // unknown route: 404, not the 403 given for a wrong token.
    EXPECT_TRUE(sinControl.ficha.empty());
    EXPECT_EQ(sinControl.post("/control/fallos", objeto({{"error500", juce::Array<juce::var>{"catalogo"}}}))
                  ->status,
              404);
    EXPECT_EQ(sinControl.get("/v1/center/catalogo")->status, 200);
}

// Bodies nested too deep are malformed requests (any page can send one as a
// simple cross-origin request); the service goes on serving.
TEST(Servicio, CuerposDemasiadoHondosSonSolicitudesMalas)
{
    Servicio s;
    // The brackets are never closed, so a parser that recurses per level would go 65000 levels
    // down before it could find the error. The other bodies put the same nesting inside a field
    // and repeat the idea with 20000 objects.
    const std::string hondo(65000, '[');
    const std::string objetos = std::string(20000, '{') + "}";
    for (const auto* ruta : {"/v1/sesion/codigo", "/v1/sesion/entrar", "/control/fallos"})
        for (const auto& cuerpo : {hondo, "{\"email\": " + hondo + "}", objetos})
        {
            // The second character tells the routes apart: "/control/..." has 'c' and needs JSON,
            // since another type would be refused with 415 before the body is parsed. "/v1/..."
            // has 'v' and is sent as text/plain, which is what a page can send without a
            // preflight.
            auto r = s.cliente().Post(ruta, cuerpo, ruta[1] == 'c' ? "application/json" : "text/plain");
            ASSERT_TRUE(r) << ruta;
            EXPECT_EQ(r->status, 400) << ruta;
        }
    EXPECT_EQ(s.get("/v1/center/catalogo")->status, 200);
}

// A raw request, so that a body shorter than its declared length shows.
static std::pair<std::string, std::string> pedidoCrudo(int puerto, const std::string& ruta)
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in dir{};
    dir.sin_family = AF_INET;
    dir.sin_port = htons(static_cast<std::uint16_t>(puerto));
    dir.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&dir), sizeof dir) != 0)
        return {};
    // "Connection: close" makes the service end the connection after its answer. The reading loop
    // below relies on that: it stops only when `recv` returns 0 or an error.
    const auto pedido = "GET " + ruta + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    [[maybe_unused]] auto enviados = send(fd, pedido.data(), pedido.size(), 0);
    std::string todo;
    char b[65536];
    for (ssize_t n; (n = recv(fd, b, sizeof b, 0)) > 0;)
        todo.append(b, static_cast<std::size_t>(n));
    close(fd);
    // The first blank line separates headers from body, and the 4 skips its "\r\n\r\n". If it
    // never came, everything received is returned as the header and the body is empty.
    const auto fin = todo.find("\r\n\r\n");
    if (fin == std::string::npos)
        return {todo, {}};
    return {todo.substr(0, fin), todo.substr(fin + 4)};
}

TEST(Servicio, DescargasQueFallanAPedido)
{
    Servicio s;
    const auto p = s.plugin("asc-10");
    const auto ruta = "/v1/descargas/" + texto(p["archivo"]);
    const auto tamano = static_cast<std::size_t>(static_cast<juce::int64>(p["tamano"]));

    // Cut short: the full length is declared, half arrives, the connection closes.
    ASSERT_EQ(s.post("/control/fallos", objeto({{"descargaCortada", true}, {"sku", "asc-10"}}))->status, 200);
    const auto [cabecera, cuerpo] = pedidoCrudo(s.puerto, ruta);
    EXPECT_NE(cabecera.find("Content-Length: " + std::to_string(tamano)), std::string::npos);
    EXPECT_GT(cuerpo.size(), 0u);
    EXPECT_LT(cuerpo.size(), tamano);
    // Another plug-in is not touched.
    const auto otro = s.plugin("sln-07");
    // The fault was requested with a sku, so a different package must still arrive with its full
    // size while the cut is active.
    EXPECT_EQ(pedidoCrudo(s.puerto, "/v1/descargas/" + texto(otro["archivo"])).second.size(),
              static_cast<std::size_t>(static_cast<juce::int64>(otro["tamano"])));

    // Slow: everything arrives, at the rate asked for.
    ASSERT_EQ(
        s.post("/control/fallos", objeto({{"descargaCortada", false}, {"descargaLenta", 1000000}}))->status,
        200);
    const auto t = Reloj::now();
    auto lenta = s.get(ruta);
    const double segundos = segundosDesde(t);
    ASSERT_TRUE(lenta);
    EXPECT_EQ(sha256(lenta->body), texto(p["sha256"]));
    // Only a lower bound, with slack for bursts: a package of 500000 bytes at 1000000 per second
    // should take 0.5 s, and 0.3 s is the least accepted. There is no upper bound, because a
    // loaded machine may be slower.
    EXPECT_GE(segundos, 0.6 * static_cast<double>(tamano) / 1000000.0);

    // Wrong digest in the catalogue, for one plug-in only.
    ASSERT_EQ(s.post("/control/fallos", objeto({{"descargaLenta", 0}, {"digestoErroneo", true}}))->status,
              200);
    // These later requests no longer name a sku, yet the fault still applies to "asc-10" alone.
    // Settings left out of a request keep their value, which is also why each step switches the
    // previous fault off explicitly.
    const auto mal = s.plugin("asc-10");
    EXPECT_EQ(mal["sha256"].toString().length(), 64);
    EXPECT_NE(texto(mal["sha256"]), sha256(s.get(ruta)->body));
    EXPECT_EQ(texto(s.plugin("sln-07")["sha256"]), texto(otro["sha256"]));

    // The module changed on the way: the whole length under the catalogue's digest, one byte differs.
    ASSERT_EQ(
        s.post("/control/fallos", objeto({{"digestoErroneo", false}, {"moduloEstropeado", true}}))->status,
        200);
    EXPECT_EQ(texto(s.plugin("asc-10")["sha256"]), texto(p["sha256"]));
    const auto estropeado = s.get(ruta);
    ASSERT_TRUE(estropeado);
    ASSERT_EQ(estropeado->body.size(), lenta->body.size());
    std::size_t distintos = 0;
    // The sizes were asserted equal just before, so the index is valid in both bodies. Counting
    // the differences, instead of only noticing one, proves that a single byte was changed.
    for (std::size_t i = 0; i < lenta->body.size(); ++i)
        distintos += estropeado->body[i] != lenta->body[i] ? 1u : 0u;
    EXPECT_EQ(distintos, 1u);
    EXPECT_EQ(sha256(s.get("/v1/descargas/" + texto(otro["archivo"]))->body), texto(otro["sha256"]));

    // Clears all the faults at once, including the sku they were tied to; the digest and the full
    // length are then checked again to show that nothing lingers.
    ASSERT_EQ(s.post("/control/normal", objeto({}))->status, 200);
    EXPECT_EQ(texto(s.plugin("asc-10")["sha256"]), texto(p["sha256"]));
    EXPECT_EQ(pedidoCrudo(s.puerto, ruta).second.size(), tamano);
}

TEST(Servicio, RespuestasQueFallanAPedido)
{
    Servicio s;
    const auto token =
        texto(json(s.post("/v1/sesion/entrar", conContrasena(demo, contrasenaDemo))->body)["token"]);
    // The origin is sent along with the token because the error answers below must also carry the
    // CORS header; without it the page would see a network failure instead of the status.
    const httplib::Headers conToken{{"Authorization", "Bearer " + token}, {"Origin", "juce://juce.backend"}};
    EXPECT_EQ(static_cast<int>(json(s.get("/control/estado")->body)["fallos"]["demoraMs"]), 25000);

    // 500 without a body, still readable by the page.
    ASSERT_EQ(
        s.post("/control/fallos", objeto({{"error500", juce::Array<juce::var>{"catalogo", "yo"}}}))->status,
        200);
    for (const char* ruta : {"/v1/center/catalogo", "/v1/yo"})
    {
        auto r = s.get(ruta, conToken);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 500) << ruta;
        EXPECT_TRUE(r->body.empty()) << ruta;
        EXPECT_EQ(r->get_header_value("Access-Control-Allow-Origin"), "juce://juce.backend");
    }

    // A slow answer (here 1.5 s instead of the default 25 s), then the real one.
    ASSERT_EQ(s.post("/control/fallos", objeto({{"error500", juce::Array<juce::var>{}},
                                                {"demora", juce::Array<juce::var>{"yo"}},
                                                {"demoraMs", 1500}}))
                  ->status,
              200);
    const auto t = Reloj::now();
    auto lenta = s.get("/v1/yo", conToken);
    // Slightly less than the 1.5 s asked for, to allow for differences between the two clocks. The
    // 200 that follows shows that the answer was held back, not replaced.
    EXPECT_GE(segundosDesde(t), 1.4);
    EXPECT_EQ(lenta->status, 200);

    // The session expires: the token is refused from then on.
    ASSERT_EQ(s.post("/control/normal", objeto({}))->status, 200);
    auto caducar = s.post("/control/caducar", objeto({}));
    // The count is 1 because this test signed in exactly once. The faults were cleared first, so
    // the 401 that follows comes from the revoked session and not from a delay or error still in
    // force.
    EXPECT_EQ(static_cast<int>(json(caducar->body)["revocadas"]), 1);
    auto yo = s.get("/v1/yo", conToken);
    EXPECT_EQ(yo->status, 401);
    EXPECT_EQ(yo->get_header_value("Access-Control-Allow-Origin"), "juce://juce.backend");
}

TEST(Servicio, PaqueteGrandeParaMedirDescargas)
{
    Servicio s;
    auto r = s.post("/control/grande", objeto({{"mib", 64}}));
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, 200);
    const auto g = json(r->body);
    // 64 << 20 is 67108864 bytes, the size of the filler alone. The archive has to be larger than
    // that, so the filler cannot have been compressed away and the download really moves the
    // amount asked for.
    EXPECT_GT(static_cast<juce::int64>(g["tamano"]), 64ll << 20);

    const auto p = s.plugin("grande");
    EXPECT_EQ(texto(p["sha256"]), texto(g["sha256"]));
    EXPECT_EQ(texto(p["archivo"]), texto(g["archivo"]));
    EXPECT_TRUE(s.catalogo()["categorias"].getArray()->contains(p["categoria"]));

    auto d = s.get("/v1/descargas/" + texto(g["archivo"]));
    ASSERT_TRUE(d);
    EXPECT_EQ(static_cast<juce::int64>(d->body.size()), static_cast<juce::int64>(g["tamano"]));
    EXPECT_EQ(sha256(d->body), texto(g["sha256"]));
    const auto bundle = desempaquetarEnMemoria(d->body, s.carpeta.getChildFile("g"), "Grande.vst3");
    EXPECT_EQ(bundle.getChildFile("Contents/Resources/relleno-de-demostracion.bin").getSize(), 64ll << 20);

    // A size beyond what the service accepts is refused, while 0 is valid and means removing the
    // package: afterwards the lookup no longer finds an object for it.
    EXPECT_EQ(s.post("/control/grande", objeto({{"mib", 5000}}))->status, 400);
    EXPECT_EQ(s.post("/control/grande", objeto({{"mib", 0}}))->status, 200);
    EXPECT_FALSE(s.plugin("grande").isObject());
}

// A cut download asks for the rest: a range of the package, tied to its ETag.
TEST(Servicio, DescargasPorTramosConEtiqueta)
{
    Servicio s;
    const auto p = s.plugin("svr-08");
    const auto ruta = "/v1/descargas/" + texto(p["archivo"]);
    const auto entero = s.get(ruta);
    ASSERT_TRUE(entero);
    const auto etiqueta = entero->get_header_value("ETag");
    EXPECT_EQ(etiqueta, "\"" + texto(p["sha256"]) + "\"");

    // `desde` is the offset in the whole package at which the expected body starts: 1000 for a
    // partial answer, 0 when everything is sent again.
    struct Caso
    {
        httplib::Headers cabeceras;
        int estado;
        size_t desde;
    };
    // A range alone is honoured, and so is one whose If-Range repeats the current ETag. Another
    // tag, or a date, does not prove that the client's first bytes belong to this package, so the
    // whole of it is sent with 200; joining the rest to them could mix two files.
    const Caso casos[] = {
        {{{"Range", "bytes=1000-"}}, 206, 1000},
        {{{"Range", "bytes=1000-"}, {"If-Range", etiqueta}}, 206, 1000},
        {{{"Range", "bytes=1000-"}, {"If-Range", "\"otra\""}}, 200, 0},
        {{{"Range", "bytes=1000-"}, {"If-Range", "Mon, 01 Jan 2024 00:00:00 GMT"}}, 200, 0},
    };
    for (const auto& c : casos)
    {
        const auto r = s.get(ruta, c.cabeceras);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, c.estado) << c.cabeceras.size();
        EXPECT_EQ(r->body, entero->body.substr(c.desde)) << c.cabeceras.size();
        EXPECT_EQ(r->get_header_value("ETag"), etiqueta);
    }
}

// A connection from a chosen loopback address (the whole of 127/8 is this
// computer), so that limits per address can be told apart.
static int conectarDesde(int puerto, const char* origen)
{
    // On success the caller owns the descriptor and has to close it; -1 means that no connection
    // was made and nothing is left open.
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    inet_pton(AF_INET, origen, &local.sin_addr);
    sockaddr_in dir{};
    dir.sin_family = AF_INET;
    dir.sin_port = htons(static_cast<std::uint16_t>(puerto));
    dir.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The order matters: the descriptor is tested before it is used, and `bind` has to come before
    // `connect` because it fixes the source address. The local port was left at 0, so the system
    // picks a free one.
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        connect(fd, reinterpret_cast<sockaddr*>(&dir), sizeof dir) != 0)
    {
        if (fd >= 0)
            close(fd);
        return -1;
    }
    return fd;
}

// A JSON POST from that address; the status and the body's `error`.
static std::pair<int, std::string> postDesde(int puerto, const char* origen, const std::string& ruta,
                                             const juce::var& cuerpo)
{
    const int fd = conectarDesde(puerto, origen);
    if (fd < 0)
        return {-1, {}};
    const auto datos = aJson(cuerpo);
    const auto pedido = "POST " + ruta +
                        " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\nOrigin: juce://juce.backend\r\n"
                        "Content-Type: application/json\r\nContent-Length: " +
                        std::to_string(datos.size()) + "\r\n\r\n" + datos;
    // MSG_NOSIGNAL turns a connection already closed by the service into an error result;
    // otherwise the signal would end the whole test program.
    [[maybe_unused]] auto enviados = send(fd, pedido.data(), pedido.size(), MSG_NOSIGNAL);
    std::string todo;
    char b[4096];
    for (ssize_t n; (n = recv(fd, b, sizeof b, 0)) > 0;)
        todo.append(b, static_cast<std::size_t>(n));
    close(fd);
    const auto fin = todo.find("\r\n\r\n");
    // Negative results cannot be mistaken for an HTTP status: -1 stands for no usable answer and
    // -2 for one without the CORS header. Tests that compare `first` with a status therefore fail
    // on both.
    if (todo.rfind("HTTP/1.1 ", 0) != 0 || fin == std::string::npos)
        return {-1, {}};
    if (todo.substr(0, fin).find("Access-Control-Allow-Origin: juce://juce.backend") == std::string::npos)
        return {-2, {}}; // the page could not read the answer
    // "HTTP/1.1 " is nine characters long, so the number starts at offset 9, and `atoi` stops at
    // the space after it: "HTTP/1.1 429 ..." gives 429.
    return {std::atoi(todo.c_str() + 9), texto(json(todo.substr(fin + 4))["error"])};
}

TEST(Servicio, CodigosLimitadosYFallosQueFrenanLaDireccion)
{
    // The limits are small so that a few requests reach them: two codes per account, three codes
    // per address and three failed tries per address. The steps below use separate loopback
    // addresses so that one count does not disturb another.
    Servicio s({"--codigos-cuenta", "2", "--codigos-direccion", "3", "--fallos-direccion", "3"});
    const auto codigo = [](const char* email) { return objeto({{"email", email}}); };
    const auto esLimite = [](const std::pair<int, std::string>& r)
    {
        // 429 with a sentence of its own, never one the page reads as a wrong code.
        return r.first == 429 && juce::String::fromUTF8(r.second.c_str()).containsIgnoreCase("hora") &&
               r.second.find("no coinciden") == std::string::npos;
    };
    const auto esFreno = [](const std::pair<int, std::string>& r)
    { return r.first == 429 && r.second.find("Demasiados intentos fallidos") != std::string::npos; };

    // Codes per account: the third within the hour is refused and none is sent,
    // from any address.
    EXPECT_EQ(postDesde(s.puerto, "127.0.0.1", "/v1/sesion/codigo", codigo("demo@velmorand.com")).first, 200);
    // Written with a space and capitals, this is still the same account, so it counts as the
    // second code. The third request is then refused although it comes from an address that has
    // asked for nothing yet.
    EXPECT_EQ(postDesde(s.puerto, "127.0.0.2", "/v1/sesion/codigo", codigo(" DEMO@velmorand.com")).first,
              200);
    const auto enviado = s.ultimoCodigo();
    EXPECT_TRUE(
        esLimite(postDesde(s.puerto, "127.0.0.3", "/v1/sesion/codigo", codigo("demo@velmorand.com"))));
    EXPECT_EQ(s.ultimoCodigo(), enviado);
    // Codes per address, whatever the account (one without an account too).
    EXPECT_EQ(postDesde(s.puerto, "127.0.0.1", "/v1/sesion/codigo", codigo("otra@velmorand.com")).first, 200);
    EXPECT_EQ(postDesde(s.puerto, "127.0.0.1", "/v1/sesion/codigo", codigo("nadie@velmorand.com")).first,
              200);
    EXPECT_TRUE(
        esLimite(postDesde(s.puerto, "127.0.0.1", "/v1/sesion/codigo", codigo("tercera@velmorand.com"))));
    EXPECT_EQ(postDesde(s.puerto, "127.0.0.4", "/v1/sesion/codigo", codigo("tercera@velmorand.com")).first,
              200);

    // Failed tries slow the address they come from: after three, its next try
    // waits (the right password too), and says for how long.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(postDesde(s.puerto, "127.0.0.5", "/v1/sesion/entrar", conContrasena(demo, "otra")).first,
                  401);
    const auto frenado =
        postDesde(s.puerto, "127.0.0.5", "/v1/sesion/entrar", conContrasena(demo, contrasenaDemo));
    EXPECT_EQ(frenado.first, 429);
    EXPECT_NE(frenado.second.find("Espera "), std::string::npos) << frenado.second;
    // `enviado` is the newest code of the account and has not been used, so only the brake on the
    // address can explain the refusal.
    EXPECT_TRUE(esFreno(postDesde(s.puerto, "127.0.0.5", "/v1/sesion/entrar", conCodigo(demo, enviado))));
    // The account itself is never locked: its owner, from anywhere else, gets in.
    EXPECT_EQ(
        postDesde(s.puerto, "127.0.0.6", "/v1/sesion/entrar", conContrasena(demo, contrasenaDemo)).first,
        200);
    // Across accounts, codes and passwords alike, it is the address that counts.
    EXPECT_EQ(
        postDesde(s.puerto, "127.0.0.9", "/v1/sesion/entrar", conCodigo("a@velmorand.com", "000000")).first,
        401);
    for (const char* email : {"b@velmorand.com", "c@velmorand.com"})
        EXPECT_EQ(postDesde(s.puerto, "127.0.0.9", "/v1/sesion/entrar", conContrasena(email, "x")).first,
                  401);
    EXPECT_TRUE(esFreno(
        postDesde(s.puerto, "127.0.0.9", "/v1/sesion/entrar", conContrasena("f@velmorand.com", "x"))));
    // Another account from another address is not held back.
    ASSERT_EQ(s.post("/control/cuenta", objeto({{"email", "g@velmorand.com"},
                                                {"nombre", "G"},
                                                {"contrasena", "clave-g"},
                                                {"activa", true}}))
                  ->status,
              200);
    EXPECT_EQ(
        postDesde(s.puerto, "127.0.0.10", "/v1/sesion/entrar", conContrasena("g@velmorand.com", "clave-g"))
            .first,
        200);
    // The wait ends: the slowed address gets in with the right password then.
    const auto hasta = Reloj::now() + std::chrono::seconds(10);
    int estado = 0;
    // Each round tries the right password and goes on while the answer is 429. Refused tries must
    // therefore not keep prolonging the wait; if they did, `estado` would still be 429 after ten
    // seconds and the check below would fail.
    while (Reloj::now() < hasta && (estado = postDesde(s.puerto, "127.0.0.5", "/v1/sesion/entrar",
                                                       conContrasena(demo, contrasenaDemo))
                                                 .first) == 429)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(estado, 200);
}

TEST(Servicio, LosLimitesSeLevantanPasadaLaVentana)
{
    Servicio s({"--codigos-cuenta", "1", "--ventana-limites", "3"});
    const auto pedir = [&] { return s.post("/v1/sesion/codigo", objeto({{"email", "demo@velmorand.com"}})); };
    EXPECT_EQ(pedir()->status, 200);
    EXPECT_EQ(pedir()->status, 429);
    // The window is three seconds and the pause is 200 ms longer, so the first request has left it
    // by the time of the third.
    std::this_thread::sleep_for(std::chrono::milliseconds(3200));
    EXPECT_EQ(pedir()->status, 200);
}

// Connections that send their request a few bytes at a time and never finish
// it hold a thread each: with more of them than the service has threads,
// nothing else would be answered while they last.
TEST(Servicio, ConexionesLentasNoDejanSinCatalogo)
{
    constexpr int plazoMs = 800;
    constexpr int lentas = 64; // more than the service's threads
    Servicio s({"--plazo-pedido", std::to_string(plazoMs)});
    // Checks that the catalogue is served before the load starts, so that a failure further down
    // can be put down to the slow connections.
    ASSERT_EQ(s.get("/v1/center/catalogo")->status, 200);

    std::vector<int> conexiones;
    for (int i = 0; i < lentas; ++i)
    {
        const int fd = conectarDesde(s.puerto, "127.0.0.1");
        ASSERT_GE(fd, 0);
        // Request line and one header, but no blank line to end them: the service must keep
        // waiting for the rest of the request.
        const std::string inicio = "GET /v1/center/catalogo HTTP/1.1\r\nHost: 127.0.0.1\r\n";
        ASSERT_GT(send(fd, inicio.data(), inicio.size(), MSG_NOSIGNAL), 0);
        conexiones.push_back(fd);
        // Paced, so that none waits for room in the listening queue.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // One more header line to each every 200 ms, well inside any read time-out.
    std::atomic<bool> seguir{true};
    // The thread reads `conexiones` by reference without a lock, which holds because the vector is
    // complete before it starts and does not change afterwards. MSG_DONTWAIT keeps one full
    // connection from stalling the others, and MSG_NOSIGNAL is needed because the service is
    // expected to close them while the thread still writes.
    std::thread goteo(
        [&]
        {
            while (seguir)
            {
                for (int fd : conexiones)
                    send(fd, "X-Lento: 1\r\n", 12, MSG_NOSIGNAL | MSG_DONTWAIT);
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
            }
        });
    auto c = s.cliente();
    // Longer than the limit asserted below, so that a slow answer is measured and reported as such
    // instead of ending as a client time-out.
    c.set_connection_timeout(6);
    c.set_read_timeout(6);
    const auto t = Reloj::now();
    auto r = c.Get("/v1/center/catalogo");
    const double segundos = segundosDesde(t);
    std::cout << "catálogo con " << lentas << " conexiones lentas: " << segundos << " s (plazo " << plazoMs
              << " ms)" << std::endl;
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    // The request may have to wait until the deadline frees threads, so the limit is that deadline
    // plus 1.5 s of margin: 0.8 + 1.5 = 2.3 s.
    EXPECT_LT(segundos, plazoMs / 1000.0 + 1.5);

    // And the slow connections themselves were closed by the service.
    int cerradas = 0;
    for (int fd : conexiones)
    {
        pollfd espera{fd, POLLIN, 0};
        char b[256];
        // A closed connection becomes readable and `recv` then gives 0, or a negative value if it
        // was reset. One that stays silent for three seconds is not counted.
        if (poll(&espera, 1, 3000) == 1 && recv(fd, b, sizeof b, MSG_DONTWAIT) <= 0)
            ++cerradas;
    }
    // The thread must end before the descriptors are closed. Otherwise it would go on writing to
    // numbers that the system may already have given to something else.
    seguir = false;
    goteo.join();
    for (int fd : conexiones)
        close(fd);
    EXPECT_EQ(cerradas, lentas);
}
