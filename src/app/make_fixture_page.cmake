# Writes a small stand-in page (the four files of a built page) into DIR, for builds without the real page.
file(WRITE ${DIR}/index.html [=[<!doctype html>
<html lang="ja">
  <head>
    <meta charset="UTF-8" />
    <link rel="icon" type="image/svg+xml" href="/vite.svg" />
    <meta name="viewport" content="width=device-width, initial-scale=1.0" />
    <title>Vodevaz</title>
    <script type="module" crossorigin src="/assets/index-fixture0.js"></script>
    <link rel="stylesheet" crossorigin href="/assets/index-fixture0.css">
  </head>
  <body>
    <div id="root"></div>
  </body>
</html>
]=])
file(WRITE ${DIR}/assets/index-fixture0.css [=[body{margin:0;font-family:sans-serif;background:#0f172a;color:#e2e8f0}
]=])
file(WRITE ${DIR}/assets/index-fixture0.js [=[document.getElementById("root").textContent="Vodevaz (画面は未ビルド)";
]=])
file(WRITE ${DIR}/vite.svg [=[<svg xmlns="http://www.w3.org/2000/svg" width="31.88" height="32" viewBox="0 0 256 257"><path d="M8 20h240L128 250z" fill="#7c3aed"/></svg>
]=])
