import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { MotionGlobalConfig } from "motion/react";
import { beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { invokeCommand } from "@/shell";
import type { OutputFormat } from "@/types";
import { SettingsPanel } from "./settings-panel";

vi.mock("@/shell", async (importOriginal) => ({
  ...(await importOriginal<typeof import("@/shell")>()),
  invokeCommand: vi.fn(),
}));

const invoke = vi.mocked(invokeCommand);

beforeAll(() => {
  MotionGlobalConfig.skipAnimations = true;
});
beforeEach(() => {
  invoke.mockReset();
});

interface Values {
  scale: number;
  outputPath: string;
  namingPattern: string;
  outputFormat: OutputFormat;
}

function setup(values: Partial<Values> = {}) {
  const props = {
    scale: 2,
    outputPath: "",
    namingPattern: "{original}_{scale}",
    outputFormat: "original" as OutputFormat,
    ...values,
    onScaleChange: vi.fn(),
    onOutputPathChange: vi.fn(),
    onNamingPatternChange: vi.fn(),
    onOutputFormatChange: vi.fn(),
    onError: vi.fn(),
  };
  const view = render(<SettingsPanel {...props} />);
  return { ...props, ...view };
}

const hint = () => screen.getByText(/^利用可能な変数: /);

describe("SettingsPanel", () => {
  it("shows the fields with their labels and choices", () => {
    setup();
    expect(screen.getByRole("heading", { name: "設定" })).toBeInTheDocument();
    const scale = screen.getByLabelText("スケール") as HTMLSelectElement;
    expect(Array.from(scale.options).map((o) => o.textContent)).toEqual(["2倍", "4倍"]);
    const format = screen.getByLabelText("保存形式") as HTMLSelectElement;
    expect(Array.from(format.options).map((o) => [o.value, o.textContent])).toEqual([
      ["original", "元の形式"],
      ["png", "PNG"],
      ["jpg", "JPEG"],
      ["webp", "WebP"],
    ]);
    expect(screen.getByLabelText("ファイル命名規則")).toHaveAttribute("placeholder", "{original}_{scale}");
    expect(screen.getByLabelText("出力先")).toHaveAttribute("placeholder", "出力先フォルダを選択...");
  });

  it.each([
    ["{original}_{scale}", 2, "original", "image_2x.png"],
    ["{scale}_{scale}", 4, "webp", "4x_{scale}.webp"],
    ["{index}-{index:3}", 2, "jpg", "1-001.jpg"],
    ["", 2, "original", ".png"],
  ] as const)("previews %s at %i as %s -> %s", (namingPattern, scale, outputFormat, preview) => {
    setup({ namingPattern, scale, outputFormat });
    expect(hint().textContent).toBe(
      `利用可能な変数: {original}, {scale}, {date}, {index} または {index:桁数}\u3000プレビュー: ${preview}`,
    );
    expect(screen.getByText(preview)).toHaveClass("text-theme-accent");
  });

  it.each([
    ["the default", "{original}_{scale}", false],
    ["an empty pattern", "", true],
    ["an edited pattern", "{original}", true],
  ])("with %s the reset button shown is %s", (_name, namingPattern, shown) => {
    const { onNamingPatternChange } = setup({ namingPattern });
    const reset = screen.queryByTitle("初期値にリセット");
    expect(reset !== null).toBe(shown);
    if (reset) {
      fireEvent.click(reset);
      expect(onNamingPatternChange).toHaveBeenCalledWith("{original}_{scale}");
    }
  });

  it("hands every change on as typed", () => {
    const { onScaleChange, onOutputFormatChange, onNamingPatternChange, onOutputPathChange } = setup();
    fireEvent.change(screen.getByLabelText("スケール"), { target: { value: "4" } });
    expect(onScaleChange).toHaveBeenCalledWith(4);
    fireEvent.change(screen.getByLabelText("保存形式"), { target: { value: "jpg" } });
    expect(onOutputFormatChange).toHaveBeenCalledWith("jpg");
    fireEvent.change(screen.getByLabelText("ファイル命名規則"), { target: { value: " a/{date} " } });
    expect(onNamingPatternChange).toHaveBeenCalledWith(" a/{date} ");
    fireEvent.change(screen.getByLabelText("出力先"), { target: { value: "/no/such/dir" } });
    expect(onOutputPathChange).toHaveBeenCalledWith("/no/such/dir");
  });

  it("shows the token help while the pointer is over the help icon", async () => {
    const { container } = setup();
    const icon = container.querySelector(".cursor-help")!;
    expect(screen.queryByRole("tooltip")).toBeNull();
    fireEvent.mouseEnter(icon);
    const tooltip = screen.getByRole("tooltip");
    expect(Array.from(tooltip.querySelectorAll("li")).map((li) => li.textContent)).toEqual([
      "{original}: 元のファイル名（拡張子なし）",
      "{scale}: 拡大倍率（例: 2x, 4x）",
      "{date}: 処理日（YYYYMMDD形式）",
      "{index}: 連番（1から開始）",
      "{index:N}: N桁の連番（例: {index:3} → 001）",
    ]);
    expect(tooltip).toHaveTextContent(/^変数の説明/);
    fireEvent.mouseLeave(icon);
    await waitFor(() => expect(screen.queryByRole("tooltip")).toBeNull());
  });

  describe("output folder button", () => {
    const button = () => screen.getByLabelText("出力先").parentElement!.querySelector("button")!;

    it.each([
      ["a chosen folder is handed on", "/home/u/out", true],
      ["a dismissed picker changes nothing", "", false],
    ])("%s", async (_name, answer, handed) => {
      invoke.mockResolvedValue(answer);
      const { onOutputPathChange, onError } = setup({ outputPath: "/old" });
      fireEvent.click(button());
      expect(invoke).toHaveBeenCalledWith("select_output_folder");
      await act(async () => undefined);
      expect(onOutputPathChange).toHaveBeenCalledTimes(handed ? 1 : 0);
      if (handed) expect(onOutputPathChange).toHaveBeenCalledWith(answer);
      expect(onError).not.toHaveBeenCalled();
    });

    it("shows a rejected picker as an error toast and keeps the folder", async () => {
      const error = vi.spyOn(console, "error").mockImplementation(() => undefined);
      invoke.mockRejectedValue("フォルダ選択ダイアログがタイムアウトしました");
      const { onOutputPathChange, onError } = setup({ outputPath: "/old" });
      fireEvent.click(button());
      await waitFor(() =>
        expect(onError).toHaveBeenCalledWith("出力先フォルダの選択に失敗", "フォルダ選択ダイアログがタイムアウトしました"),
      );
      expect(error).toHaveBeenCalledWith("Failed to select folder:", "フォルダ選択ダイアログがタイムアウトしました");
      expect(onOutputPathChange).not.toHaveBeenCalled();
    });
  });
});
