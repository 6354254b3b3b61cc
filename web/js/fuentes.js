// The page's web fonts, asked for before anything else is loaded.

// The three font families come from a public web-font service. Added from
// here, the style sheet never holds back the page: without network the
// fallbacks of each stack apply at once.
{
  const fuentes = document.createElement("link");
  fuentes.rel = "stylesheet";
  fuentes.href =
    "https://fonts.googleapis.com/css2?family=Inter:wght@400;500;600&family=JetBrains+Mono:wght@400;600&family=Rajdhani:wght@500;600;700&display=swap";
  document.head.append(fuentes);
}
