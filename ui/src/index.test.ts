// @vitest-environment node
// Compiles the style sheet the way the build does (Tailwind, then minified) and checks its structure.
import { readFileSync } from "node:fs";
import { fileURLToPath } from "node:url";
import path from "node:path";
import { beforeAll, describe, expect, it } from "vitest";
import { compile, optimize } from "@tailwindcss/node";
import postcss, { type AtRule, type Root, type Rule } from "postcss";

const here = path.dirname(fileURLToPath(import.meta.url));
const sheetPath = path.join(here, "index.css");

// Utilities the components combine, including palette colours with opacity and colours a component might
// name for a border.
const CANDIDATES = ["p-2", "px-3", "bg-red-500/10", "bg-amber-500/10", "border-red-500", "text-white", "hover:bg-red-500/20"];

let root: Root;

beforeAll(async () => {
  const compiler = await compile(readFileSync(sheetPath, "utf8"), { base: here, from: sheetPath, onDependency: () => {} });
  const css = optimize(compiler.build(CANDIDATES), { minify: true }).code;
  root = postcss.parse(css);
});

function layer(name: string): AtRule {
  let found: AtRule | undefined;
  root.walkAtRules("layer", (node) => {
    if (node.params === name && node.nodes) found ??= node;
  });
  if (!found) throw new Error(`no @layer ${name} block`);
  return found;
}

/** Declarations of the rules whose selector list contains `selector`, directly inside `container`. */
function declarations(container: AtRule | Root, selector: string): Map<string, string> {
  const result = new Map<string, string>();
  container.each((node) => {
    if (node.type !== "rule") return;
    const rule = node as Rule;
    if (!rule.selectors.map((s) => s.replace(/\s+/g, "")).includes(selector)) return;
    rule.walkDecls((decl) => {
      if (decl.parent === rule) result.set(decl.prop, decl.value);
    });
  });
  return result;
}

function normalizeColour(value: string): string {
  const v = value.toLowerCase();
  // The minifier shortens #ffffff to #fff; compare in the long form.
  return /^#[0-9a-f]{3}$/.test(v) ? `#${[...v.slice(1)].map((c) => c + c).join("")}` : v;
}

const THEME_KEYS = ["bg", "surface", "border", "accent", "accent-light", "text", "text-muted", "on-accent"] as const;

const THEME_TABLE: [string, string[]][] = [
  ["light", ["#f7f8fa", "#fff", "#e2e8f0", "#0ea5e9", "#7dd3fc", "#020617", "#64748b", "#0ea5e9"]],
  ["sapphire", ["#eef7ff", "#f8fbff", "#bcdcff", "#3489f1", "#7da9e4", "#0b2545", "#5b7fa6", "#60a5fa"]],
  ["amber", ["#fff4e6", "#fffaf2", "#f59e0b", "#d97706", "#fbbf24", "#4a2204", "#a16207", "#d97706"]],
  ["quartz", ["#fff1f2", "#fff", "#fecdd3", "#fb7185", "#fda4af", "#4c0519", "#9f1239", "#fb7185"]],
  ["topaz", ["#07131f", "#0d223a", "#1e3a5f", "#28ade6", "#7dd3fc", "#e2e8f0", "#94a3b8", "#7dd3fc"]],
  ["cyan", ["#07151c", "#0b2530", "#164e63", "#15bed8", "#5dd3e2", "#e2e8f0", "#94a3b8", "#22d3ee"]],
  ["dark", ["#1a1a1a", "#2d2d2d", "#404040", "#3b82f6", "#60a5fa", "#f3f4f6", "#9ca3af", "#3b82f6"]],
];

describe("style sheet", () => {
  it("puts the page layer after the utilities so its rules win", () => {
    const order: string[] = [];
    root.each((node) => {
      if (node.type === "atrule" && node.name === "layer") {
        for (const name of node.params.split(",").map((s) => s.trim())) if (!order.includes(name)) order.push(name);
      }
    });
    expect(order.indexOf("utilities")).toBeGreaterThanOrEqual(0);
    expect(order.indexOf("page")).toBeGreaterThan(order.indexOf("utilities"));
    expect(order.at(-1)).toBe("page");
  });

  it.each(THEME_TABLE)("theme %s sets the eight colours of its row", (id, values) => {
    const selector = id === "dark" ? ":root" : `[data-theme=${id}]`;
    const page = layer("page");
    let decls = declarations(page, selector);
    if (decls.size === 0) decls = declarations(page, `[data-theme="${id}"]`);
    const themeDecls = [...decls].filter(([prop]) => prop.startsWith("--theme-"));
    expect(themeDecls.map(([prop]) => prop).sort()).toEqual(THEME_KEYS.map((k) => `--theme-${k}`).sort());
    THEME_KEYS.forEach((key, i) => {
      expect(normalizeColour(decls.get(`--theme-${key}`) ?? ""), key).toBe(normalizeColour(values[i]));
    });
  });

  it("has exactly the seven theme rules", () => {
    const themed: string[] = [];
    layer("page").walkRules((rule) => {
      if (rule.nodes.some((n) => n.type === "decl" && n.prop.startsWith("--theme-"))) themed.push(...rule.selectors);
    });
    expect(themed.map((s) => s.replace(/"/g, "")).sort()).toEqual(
      [":root", ...THEME_TABLE.filter(([id]) => id !== "dark").map(([id]) => `[data-theme=${id}]`)].sort(),
    );
  });

  it.each([
    [".card", { "background-color": "var(--theme-surface)", "border-radius": ".5rem", padding: "1.5rem" }],
    [".btn-primary", { cursor: "pointer", "border-radius": ".5rem", padding: ".75rem 1.5rem", "font-weight": "600", color: "#fff" }],
    [".btn-secondary", { color: "var(--theme-text)", "background-color": "var(--theme-surface)", padding: ".5rem 1rem", "font-weight": "500" }],
    [".btn-secondary:hover", { "background-color": "var(--theme-border)" }],
    [".btn-primary:disabled", { cursor: "not-allowed" }],
    [".bg-theme-bg", { "background-color": "var(--theme-bg)" }],
    [".bg-theme-surface", { "background-color": "var(--theme-surface)" }],
    [".bg-theme-border", { "background-color": "var(--theme-border)" }],
    [".border-theme", { "border-color": "var(--theme-border)" }],
    [".border-theme-accent", { "border-color": "var(--theme-accent)" }],
    [".text-theme", { color: "var(--theme-text)" }],
    [".text-theme-muted", { color: "var(--theme-text-muted)" }],
    [".placeholder-theme-muted::placeholder", { color: "var(--theme-text-muted)" }],
    [".text-theme-accent", { color: "var(--theme-accent)" }],
    [".text-theme-on-accent", { color: "var(--theme-on-accent)" }],
    [".hover\\:bg-theme-surface:hover", { "background-color": "var(--theme-surface)" }],
    [".hover\\:border-theme-accent:hover", { "border-color": "var(--theme-accent)" }],
    [".hover\\:bg-theme-border:hover", { "background-color": "var(--theme-border)" }],
  ])("%s has its declarations in the page layer", (selector, expected) => {
    const decls = declarations(layer("page"), selector);
    for (const [prop, value] of Object.entries(expected)) expect(decls.get(prop), prop).toBe(value);
  });

  it.each([
    [".card", "1px solid var(--theme-border)"],
    [".btn-secondary", "1px solid var(--theme-border)"],
    [".btn-primary", undefined],
  ])("%s border is %s", (selector, expected) => {
    expect(declarations(layer("page"), selector).get("border")).toBe(expected);
  });

  it.each([".btn-primary", ".gradient-primary"])("%s paints the accent gradient", (selector) => {
    const value = declarations(layer("page"), selector).get("background") ?? "";
    expect(value.replace(/\s+/g, "")).toBe("linear-gradient(toright,var(--theme-accent),var(--theme-accent-light))");
  });

  it("defines no theme colour class beyond the table", () => {
    const classes = new Set<string>();
    root.walkRules((rule) => {
      for (const selector of rule.selectors) {
        for (const match of selector.matchAll(/\.((?:hover\\:)?[a-z-]*theme[a-z-]*)/g)) classes.add(match[1]);
      }
    });
    expect([...classes].sort()).toEqual(
      [
        "bg-theme-bg",
        "bg-theme-surface",
        "bg-theme-border",
        "border-theme",
        "border-theme-accent",
        "text-theme",
        "text-theme-muted",
        "placeholder-theme-muted",
        "text-theme-accent",
        "text-theme-on-accent",
        "hover\\:bg-theme-surface",
        "hover\\:border-theme-accent",
        "hover\\:bg-theme-border",
      ].sort(),
    );
  });

  it("gives every element the theme border colour in the winning layer", () => {
    expect(declarations(layer("page"), "*").get("border-color")).toBe("var(--theme-border)");
  });

  it("holds the fixed palette and no other colour", () => {
    const palette = new Map<string, string>();
    layer("theme").walkDecls((decl) => {
      if (decl.prop.startsWith("--color-")) palette.set(decl.prop, decl.value);
    });
    expect(palette.size).toBe(26);
    expect(palette.get("--color-red-500")).toBe("oklch(63.7% .237 25.331)");
    expect(palette.get("--color-gray-400")).toBe("oklch(70.7% .022 261.325)");
    expect(palette.get("--color-black")).toBe("#000");
  });

  it("gives a palette colour at 10 % an eight-digit fallback and a colour mix", () => {
    const utilities = layer("utilities");
    expect(declarations(utilities, ".bg-red-500\\/10").get("background-color")).toBe("#fb2c361a");
    let mixed = "";
    utilities.walkAtRules("supports", (rule) => {
      rule.walkRules((inner) => {
        if (inner.selector === ".bg-red-500\\/10") inner.walkDecls((d) => void (mixed = d.value));
      });
    });
    expect(mixed.replace(/\s+/g, " ")).toBe("color-mix(in oklab, var(--color-red-500) 10%, transparent)");
  });

  it("styles the body and the mount element", () => {
    const body = declarations(layer("page"), "body");
    expect(body.get("background-color")).toBe("var(--theme-bg)");
    expect(body.get("color")).toBe("var(--theme-text)");
    expect(body.get("margin")).toBe("0");
    expect(body.get("padding")).toBe("0");
    expect(body.get("font-family")?.replace(/\s+/g, "")).toBe("system-ui,-apple-system,sans-serif");
    const mount = declarations(layer("page"), "#root");
    expect(mount.get("width")).toBe("100%");
    expect(mount.get("height")).toBe("100vh");
  });
});
