// Runs the page benchmarks with the page's own packages and `@/` alias; see README.md.
import { fileURLToPath, URL } from "node:url";

const ui = fileURLToPath(new URL("../../ui/", import.meta.url));
const here = fileURLToPath(new URL("./", import.meta.url));

// A plain object: this folder cannot resolve "vitest/config" for defineConfig.
export default {
  root: ui,
  resolve: {
    alias: [
      { find: "@", replacement: `${ui}src` },
      // This folder has no node_modules of its own.
      { find: /^react(\/.*)?$/, replacement: `${ui}node_modules/react$1` },
      { find: /^react-dom(\/.*)?$/, replacement: `${ui}node_modules/react-dom$1` },
      { find: /^@testing-library\/react$/, replacement: `${ui}node_modules/@testing-library/react` },
    ],
  },
  server: { fs: { allow: [ui, here] } },
  test: {
    environment: "jsdom",
    dir: here,
    include: ["**/*.bench.tsx"],
    benchmark: { include: ["**/*.bench.tsx"] },
  },
};
