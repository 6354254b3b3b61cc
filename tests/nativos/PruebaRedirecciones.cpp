/*
 * Checks the redirect rule as a decision on two address strings, with no server started and no
 * fixture or state shared between the tests. The first test runs a table of source and target
 * pairs through the full decision. The second takes the host extraction and the internal-host test
 * separately, so a failure there helps tell a parsing error from a wrong policy.
 */
#include "Motor/Trabajos/DireccionesDeDescarga.h"

#include <gtest/gtest.h>

// Which redirects a download follows: from a host on the network, never into
// this computer or its network (in any spelling the HTTP client accepts);
// from loopback, anywhere; to the same host, always.
TEST(Redirecciones, DeUnHostDeLaRedNuncaHaciaDentro)
{
    const struct
    {
        const char *desde, *hacia;
        bool permitida;
    } casos[] = {
        {"https://cdn.example.com/p.zip", "https://otro.example.net/p.zip", true},
        {"https://cdn.example.com/p.zip", "http://93.184.216.34/p.zip", true},
        {"https://cdn.example.com/p.zip", "http://[2606:2800:220:1::248]/p.zip", true},
        {"https://cdn.example.com/p.zip", "http://127.0.0.1:8787/control/estado", false},
        {"https://cdn.example.com/p.zip", "http://127.0.0.2/", false},
        {"https://cdn.example.com/p.zip", "http://localhost/", false},
        {"https://cdn.example.com/p.zip", "http://LocalHost./", false},
        {"https://cdn.example.com/p.zip", "http://a.localhost/", false},
        {"https://cdn.example.com/p.zip", "http://127.1/", false},
        {"https://cdn.example.com/p.zip", "http://0x7f000001/", false},
        {"https://cdn.example.com/p.zip", "http://2130706433/", false},
        {"https://cdn.example.com/p.zip", "http://0177.0.0.1/", false},
        {"https://cdn.example.com/p.zip", "http://0.0.0.0/", false},
        {"https://cdn.example.com/p.zip", "http://user@10.1.2.3:80/", false},
        {"https://cdn.example.com/p.zip", "http://172.16.0.1/", false},
        {"https://cdn.example.com/p.zip", "http://172.32.0.1/", true},
        {"https://cdn.example.com/p.zip", "http://192.168.1.10/", false},
        {"https://cdn.example.com/p.zip", "http://169.254.169.254/latest/", false},
        {"https://cdn.example.com/p.zip", "http://100.64.0.1/", false},
        {"https://cdn.example.com/p.zip", "http://[::1]:8787/", false},
        {"https://cdn.example.com/p.zip", "http://[::]/", false},
        {"https://cdn.example.com/p.zip", "http://[::ffff:127.0.0.1]/", false},
        {"https://cdn.example.com/p.zip", "http://[::ffff:7f00:1]/", false},
        {"https://cdn.example.com/p.zip", "http://[fe80::1%25eth0]/", false},
        {"https://cdn.example.com/p.zip", "http://[fd00::5]/", false},
        // A mirror on the studio's network: to itself yes, to its neighbours no.
        {"http://192.168.1.5/v1/descargas/a.zip", "http://192.168.1.5/b.zip", true},
        {"http://192.168.1.5/v1/descargas/a.zip", "http://192.168.1.5:8080/b.zip", true},
        {"http://192.168.1.5/v1/descargas/a.zip", "http://192.168.1.6/b.zip", false},
        {"http://192.168.1.5/v1/descargas/a.zip", "http://127.0.0.1/b.zip", false},
        // The development service on loopback redirects to itself, and may go anywhere.
        {"http://127.0.0.1:8787/v1/descargas/a.zip", "http://127.0.0.1:8787/v1/descargas/b.zip", true},
        {"http://localhost:8787/a.zip", "https://cdn.example.com/a.zip", true},
        {"http://[::1]:8787/a.zip", "http://127.0.0.1:8787/b.zip", true},
    };
    for (const auto& c : casos)
        EXPECT_EQ(center::esRedireccionPermitida(c.desde, c.hacia), c.permitida)
            << c.desde << " -> " << c.hacia;
}

TEST(Redirecciones, HostsDeUnaDireccion)
{
    // The host comes out without user info, port, brackets or final dot, and in lower case, so
    // different spellings of one name compare equal.
    EXPECT_EQ(center::hostDe("http://user:pw@Example.COM.:80/x?y#z"), "example.com");
    EXPECT_EQ(center::hostDe("http://[::1]:8787/"), "::1");
    EXPECT_EQ(center::hostDe("https://10.0.0.1"), "10.0.0.1");
    for (const auto* publico :
         {"example.com", "8.8.8.8", "1.2.3", "256.1.1.1", "0x1g", "2606:2800::1", "::ffff:8.8.8.8"})
        EXPECT_FALSE(center::esHostInterno(publico)) << publico;
}
