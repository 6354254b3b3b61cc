// PNG and JPEG for JUCE's graphics module on Windows, through the Windows
// Imaging Component. The JUCE sources at hand ship without their copies of
// libpng and libjpeg, and no Windows build of either is at hand, so the
// Windows build's graphics unit includes this file in their place (see
// Source/CMakeLists.txt); it is never compiled alone.
#include <wincodec.h>

namespace juce
{

namespace
{
// COM on this thread for the length of one call, whatever the thread had.
struct ComDeLaLlamada
{
    // True when this object's call succeeded, even if COM was already running, and so owes one
    // CoUninitialize. If the thread already uses the other threading model the call fails, but COM
    // is usable and is left as it was.
    const bool propio;
    ComDeLaLlamada() : propio(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) {}
    ~ComDeLaLlamada()
    {
        if (propio)
            CoUninitialize();
    }
};

// Owns one COM reference and releases it at the end of the scope. It must not be copied: two
// holders would release the same reference twice.
template <typename T> struct Com
{
    T* p = nullptr;
    ~Com()
    {
        if (p != nullptr)
            p->Release();
    }
    // Lets a COM call fill the holder. Use it only while p is null, because a reference already
    // held would be overwritten without release.
    T** operator&() { return &p; }
    T* operator->() const { return p; }
};

IStream* flujoDeMemoria(juce::InputStream& entrada)
{
    juce::MemoryBlock bytes;
    entrada.readIntoMemoryBlock(bytes);
    // The stream gets its own copy of the bytes, so the block may go. The caller owns the returned
    // reference; null means failure.
    return SHCreateMemStream(static_cast<const BYTE*>(bytes.getData()), static_cast<UINT>(bytes.getSize()));
}

juce::Image decodificar(juce::InputStream& entrada)
{
    // Declared first so that it is destroyed last: the holders below must release their objects
    // before COM is closed.
    ComDeLaLlamada com;
    Com<IWICImagingFactory> fabrica;
    if (FAILED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                                IID_IWICImagingFactory, reinterpret_cast<void**>(&fabrica))))
        return {};
    Com<IStream> flujo;
    flujo.p = flujoDeMemoria(entrada);
    Com<IWICBitmapDecoder> decodificador;
    Com<IWICBitmapFrameDecode> cuadro;
    Com<IWICBitmapSource> convertido;
    // Each step needs the one before it, and the first failure stops the chain. Only frame 0 is
    // read, so an animation or multi-page file gives its first picture.
    if (flujo.p == nullptr ||
        FAILED(fabrica->CreateDecoderFromStream(flujo.p, nullptr, WICDecodeMetadataCacheOnDemand,
                                                &decodificador)) ||
        FAILED(decodificador->GetFrame(0, &cuadro)) ||
        FAILED(WICConvertBitmapSource(GUID_WICPixelFormat32bppPBGRA, cuadro.p, &convertido)))
        return {};
    UINT ancho = 0, alto = 0;
    // The limit also keeps the byte counts inside a 32-bit UINT: 16384 pixels of 4 bytes make rows
    // of 65536 bytes, and 16384 such rows make 1 GiB.
    if (FAILED(convertido->GetSize(&ancho, &alto)) || ancho == 0 || alto == 0 || ancho > 16384 ||
        alto > 16384)
        return {};
    // JUCE's ARGB pixels are premultiplied and lie in memory as B, G, R, A.
    juce::Image imagen(juce::Image::ARGB, static_cast<int>(ancho), static_cast<int>(alto), false);
    juce::Image::BitmapData datos(imagen, juce::Image::BitmapData::writeOnly);
    // The row length comes from JUCE's buffer, so that rows land where JUCE expects them even if
    // it pads them.
    const auto paso = static_cast<UINT>(datos.lineStride);
    if (FAILED(convertido->CopyPixels(nullptr, paso, paso * alto, datos.data)))
        return {};
    return imagen;
}

// Encodes into a memory stream first and copies the finished bytes to salida at the end, so a
// failed encoding writes nothing there. A negative calidad leaves the encoder's own default.
bool codificar(const juce::Image& imagen, juce::OutputStream& salida, const GUID& formato, float calidad)
{
    ComDeLaLlamada com;
    Com<IWICImagingFactory> fabrica;
    if (FAILED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                                IID_IWICImagingFactory, reinterpret_cast<void**>(&fabrica))))
        return false;
    Com<IStream> flujo;
    Com<IWICBitmapEncoder> codificador;
    Com<IWICBitmapFrameEncode> cuadro;
    Com<IPropertyBag2> propiedades;
    // TRUE ties the memory block to the stream: releasing the stream frees it, so nothing here may
    // free it by hand.
    if (FAILED(CreateStreamOnHGlobal(nullptr, TRUE, &flujo)) ||
        FAILED(fabrica->CreateEncoder(formato, nullptr, &codificador)) ||
        FAILED(codificador->Initialize(flujo.p, WICBitmapEncoderNoCache)) ||
        FAILED(codificador->CreateNewFrame(&cuadro, &propiedades)))
        return false;
    if (calidad >= 0.0f && propiedades.p != nullptr)
    {
        PROPBAG2 opcion{};
        opcion.pstrName = const_cast<LPOLESTR>(L"ImageQuality");
        VARIANT valor;
        VariantInit(&valor);
        valor.vt = VT_R4;
        // Clamped to the range the option accepts: 1.4 becomes 1.0.
        valor.fltVal = juce::jlimit(0.0f, 1.0f, calidad);
        // The options must be in the bag before the frame's Initialize, which reads them.
        propiedades->Write(1, &opcion, &valor);
    }
    const auto ancho = static_cast<UINT>(imagen.getWidth()), alto = static_cast<UINT>(imagen.getHeight());
    // Images with fewer bytes per pixel are brought to four, the layout declared to the encoder
    // below.
    const auto copia = imagen.convertedToFormat(juce::Image::ARGB);
    const juce::Image::BitmapData datos(copia, juce::Image::BitmapData::readOnly);
    WICPixelFormatGUID pixeles = GUID_WICPixelFormat32bppPBGRA;
    // SetPixelFormat also answers: it overwrites pixeles with the format the encoder will really
    // take, which decides the branch below.
    if (FAILED(cuadro->Initialize(propiedades.p)) || FAILED(cuadro->SetSize(ancho, alto)) ||
        FAILED(cuadro->SetPixelFormat(&pixeles)))
        return false;
    if (pixeles == GUID_WICPixelFormat32bppPBGRA)
    {
        if (FAILED(cuadro->WritePixels(alto, static_cast<UINT>(datos.lineStride),
                                       static_cast<UINT>(datos.lineStride) * alto, datos.data)))
            return false;
    }
    else
    {
        // The encoder wants other pixels (JPEG has no alpha): convert first.
        Com<IWICBitmap> mapa;
        Com<IWICBitmapSource> convertido;
        if (FAILED(fabrica->CreateBitmapFromMemory(
                ancho, alto, GUID_WICPixelFormat32bppPBGRA, static_cast<UINT>(datos.lineStride),
                static_cast<UINT>(datos.lineStride) * alto, datos.data, &mapa)) ||
            FAILED(WICConvertBitmapSource(pixeles, mapa.p, &convertido)) ||
            FAILED(cuadro->WriteSource(convertido.p, nullptr)))
            return false;
    }
    // The frame is committed before its container; until both are done the stream does not hold a
    // complete file.
    if (FAILED(cuadro->Commit()) || FAILED(codificador->Commit()))
        return false;
    HGLOBAL memoria = nullptr;
    if (FAILED(GetHGlobalFromStream(flujo.p, &memoria)))
        return false;
    // The memory block can be larger than what was written, so the length comes from the stream
    // and not from the block.
    STATSTG estado{};
    if (FAILED(flujo->Stat(&estado, STATFLAG_NONAME)))
        return false;
    const void* bytes = GlobalLock(memoria);
    const bool escrito = bytes != nullptr && salida.write(bytes, static_cast<size_t>(estado.cbSize.QuadPart));
    GlobalUnlock(memoria);
    return escrito;
}

// A stream shorter than the signature gives false. The bytes read are consumed: the position is
// not put back here.
bool empiezaCon(juce::InputStream& entrada, const juce::uint8* firma, int largo)
{
    juce::HeapBlock<juce::uint8> cabecera(static_cast<size_t>(largo));
    return entrada.read(cabecera, largo) == largo &&
           std::memcmp(cabecera, firma, static_cast<size_t>(largo)) == 0;
}
} // namespace

PNGImageFormat::PNGImageFormat() {}
PNGImageFormat::~PNGImageFormat() {}
String PNGImageFormat::getFormatName()
{
    return "PNG";
}
bool PNGImageFormat::usesFileExtension(const File& f)
{
    return f.hasFileExtension("png");
}
bool PNGImageFormat::canUnderstand(InputStream& in)
{
    static const juce::uint8 firma[] = {0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a};
    return empiezaCon(in, firma, 8);
}
Image PNGImageFormat::decodeImage(InputStream& in)
{
    return decodificar(in);
}
bool PNGImageFormat::writeImageToStream(const Image& image, OutputStream& out)
{
    // The negative quality skips the ImageQuality option, which is for lossy formats.
    return codificar(image, out, GUID_ContainerFormatPng, -1.0f);
}

// Until setQuality is called, the negative value leaves the choice to the encoder.
JPEGImageFormat::JPEGImageFormat() : quality(-1.0f) {}
JPEGImageFormat::~JPEGImageFormat() {}
void JPEGImageFormat::setQuality(const float newQuality)
{
    quality = newQuality;
}
String JPEGImageFormat::getFormatName()
{
    return "JPEG";
}
bool JPEGImageFormat::usesFileExtension(const File& f)
{
    // The semicolon separates alternatives, so either extension matches.
    return f.hasFileExtension("jpeg;jpg");
}
bool JPEGImageFormat::canUnderstand(InputStream& in)
{
    static const juce::uint8 firma[] = {0xff, 0xd8, 0xff};
    return empiezaCon(in, firma, 3);
}
Image JPEGImageFormat::decodeImage(InputStream& in)
{
    return decodificar(in);
}
bool JPEGImageFormat::writeImageToStream(const Image& image, OutputStream& out)
{
    return codificar(image, out, GUID_ContainerFormatJpeg, quality);
}

} // namespace juce
