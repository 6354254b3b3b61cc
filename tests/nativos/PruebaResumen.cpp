/*
 * Checks ResumenSha256 against known SHA-256 values: bytes go in through anadir, at once or in
 * many pieces, and terminar then gives the digest as lowercase hex.
 */
#include "Plataforma/Resumen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

using center::plataforma::ResumenSha256;

TEST(ResumenSha256, VectoresConocidos)
{
    struct Caso
    {
        juce::String texto;
        const char* resumen;
    };
    const Caso casos[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    };
    for (const auto& caso : casos)
    {
        ResumenSha256 resumen;
        // The byte count leaves out the closing zero, so the empty text adds zero bytes and must
        // still be accepted.
        ASSERT_TRUE(resumen.anadir(caso.texto.toRawUTF8(), caso.texto.getNumBytesAsUTF8()));
        EXPECT_EQ(resumen.terminar(), caso.resumen) << caso.texto;
    }
}

TEST(ResumenSha256, EnPartesComoEnUnaVez)
{
    // A million "a", given in uneven pieces.
    const std::vector<char> datos(1000000, 'a');
    ResumenSha256 resumen;
    size_t hecho = 0;
    // Pieces of 1, 4, 13, 40 and so on split SHA-256's 64-byte blocks; after 265720 the next would
    // be 797161, so min cuts it to the 601426 bytes left.
    for (size_t parte = 1; hecho < datos.size(); parte = parte * 3 + 1)
    {
        const auto n = std::min(parte, datos.size() - hecho);
        ASSERT_TRUE(resumen.anadir(datos.data() + hecho, n));
        hecho += n;
    }
    EXPECT_EQ(resumen.terminar(), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}
