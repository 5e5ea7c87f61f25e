// The "設定" card: scale, save format, naming pattern with its token help and live preview, output folder.
// It keeps no state: every edit is handed to App, which stores the settings.

import { useId, useState } from "react";
import { AnimatePresence, motion } from "motion/react";
import { ChevronDown, CircleQuestionMark, FolderOpen, RotateCcw } from "lucide-react";
import { invokeCommand } from "@/shell";
import { buildNamePreview } from "@/lib/name-preview";
import type { ErrorHandler, OutputFormat } from "@/types";

export const DEFAULT_NAMING_PATTERN = "{original}_{scale}";

const SCALE_CHOICES: ReadonlyArray<{ value: number; label: string }> = [
  { value: 2, label: "2倍" },
  { value: 4, label: "4倍" },
];

const FORMAT_CHOICES: ReadonlyArray<{ value: OutputFormat; label: string }> = [
  { value: "original", label: "元の形式" },
  { value: "png", label: "PNG" },
  { value: "jpg", label: "JPEG" },
  { value: "webp", label: "WebP" },
];

const TOKEN_HELP: ReadonlyArray<{ token: string; text: string; example?: [string, string] }> = [
  { token: "{original}", text: ": 元のファイル名（拡張子なし）" },
  { token: "{scale}", text: ": 拡大倍率（例: 2x, 4x）" },
  { token: "{date}", text: ": 処理日（YYYYMMDD形式）" },
  { token: "{index}", text: ": 連番（1から開始）" },
  { token: "{index:N}", text: ": N桁の連番（例: ", example: ["{index:3}", " → 001）"] },
];

const FIELD_CLASS =
  "w-full rounded-lg border border-theme bg-theme-bg px-3 py-2 text-theme focus:outline-none focus:ring-2 focus:ring-blue-500";
const LABEL_CLASS = "mb-1 block text-sm font-medium";
// The web view would draw a native list in the desktop theme's colours; ours draws its own arrow.
const SELECT_CLASS = `${FIELD_CLASS} cursor-pointer appearance-none pr-8`;

interface SelectFieldProps {
  id: string;
  label: string;
  className: string;
  value: string;
  choices: ReadonlyArray<{ value: string; label: string }>;
  onChange: (value: string) => void;
}

// A labelled drop-down list whose value is handed on as soon as an entry is chosen.
function SelectField({ id, label, className, value, choices, onChange }: SelectFieldProps) {
  return (
    <div className={`${className} shrink-0`}>
      <label htmlFor={id} className={LABEL_CLASS}>
        {label}
      </label>
      <div className="relative">
        <select id={id} className={SELECT_CLASS} value={value} onChange={(event) => onChange(event.target.value)}>
          {choices.map((choice) => (
            <option key={choice.value} value={choice.value}>
              {choice.label}
            </option>
          ))}
        </select>
        <ChevronDown
          aria-hidden="true"
          className="pointer-events-none absolute right-2 top-1/2 h-4 w-4 -translate-y-1/2 text-theme-muted"
        />
      </div>
    </div>
  );
}

export interface SettingsPanelProps {
  scale: number;
  onScaleChange: (scale: number) => void;
  outputPath: string;
  onOutputPathChange: (path: string) => void;
  namingPattern: string;
  onNamingPatternChange: (pattern: string) => void;
  outputFormat: OutputFormat;
  onOutputFormatChange: (format: OutputFormat) => void;
  onError: ErrorHandler;
}

export function SettingsPanel({
  scale,
  onScaleChange,
  outputPath,
  onOutputPathChange,
  namingPattern,
  onNamingPatternChange,
  outputFormat,
  onOutputFormatChange,
  onError,
}: SettingsPanelProps) {
  const ids = useId();
  const [showHelp, setShowHelp] = useState(false);

  const handleSelectOutputFolder = () => {
    invokeCommand<string>("select_output_folder").then(
      (path) => {
        if (path) onOutputPathChange(path);
      },
      (error: unknown) => {
        console.error("Failed to select folder:", error);
        onError("出力先フォルダの選択に失敗", String(error));
      },
    );
  };

  return (
    <div className="card space-y-4">
      <h2 className="text-lg font-semibold">設定</h2>

      <div className="flex gap-4">
        <SelectField
          id={`${ids}-scale`}
          label="スケール"
          className="w-24"
          value={String(scale)}
          choices={SCALE_CHOICES.map((choice) => ({ value: String(choice.value), label: choice.label }))}
          onChange={(value) => onScaleChange(Number(value))}
        />

        <SelectField
          id={`${ids}-format`}
          label="保存形式"
          className="w-32"
          value={outputFormat}
          choices={FORMAT_CHOICES}
          onChange={(value) => onOutputFormatChange(value as OutputFormat)}
        />

        <div className="min-w-0 flex-1">
          <div className="flex items-center gap-2">
            <label htmlFor={`${ids}-pattern`} className={LABEL_CLASS}>
              ファイル命名規則
            </label>
            {namingPattern !== DEFAULT_NAMING_PATTERN && (
              <button
                type="button"
                title="初期値にリセット"
                className="mb-1 rounded p-0.5 text-theme-muted hover:text-theme"
                onClick={() => onNamingPatternChange(DEFAULT_NAMING_PATTERN)}
              >
                <RotateCcw size={14} />
              </button>
            )}
          </div>
          <div className="flex items-center gap-2">
            <input
              id={`${ids}-pattern`}
              type="text"
              className={`${FIELD_CLASS} placeholder-theme-muted`}
              value={namingPattern}
              placeholder={DEFAULT_NAMING_PATTERN}
              onChange={(event) => onNamingPatternChange(event.target.value)}
            />
            <div
              className="relative shrink-0 cursor-help text-theme-muted"
              onMouseEnter={() => setShowHelp(true)}
              onMouseLeave={() => setShowHelp(false)}
            >
              <CircleQuestionMark size={18} />
              <AnimatePresence>
                {showHelp && (
                  <motion.div
                    role="tooltip"
                    className="absolute bottom-full right-0 z-10 mb-2 w-72 rounded-lg border border-theme bg-theme-surface p-3 text-xs shadow-lg"
                    initial={{ opacity: 0 }}
                    animate={{ opacity: 1 }}
                    exit={{ opacity: 0 }}
                    transition={{ duration: 0.2 }}
                  >
                    <p className="mb-2 font-medium text-theme">変数の説明</p>
                    <ul className="space-y-1">
                      {TOKEN_HELP.map((entry) => (
                        <li key={entry.token}>
                          <span className="text-theme-accent">{entry.token}</span>
                          <span className="text-theme-muted">
                            {entry.text}
                            {entry.example && (
                              <>
                                <span className="text-theme-accent">{entry.example[0]}</span>
                                {entry.example[1]}
                              </>
                            )}
                          </span>
                        </li>
                      ))}
                    </ul>
                  </motion.div>
                )}
              </AnimatePresence>
            </div>
          </div>
          <p className="mt-1 text-xs text-theme-muted">
            {"利用可能な変数: {original}, {scale}, {date}, {index} または {index:桁数}\u3000プレビュー: "}
            <span className="text-theme-accent">{buildNamePreview(namingPattern, scale, outputFormat)}</span>
          </p>
        </div>
      </div>

      <div>
        <label htmlFor={`${ids}-output`} className={LABEL_CLASS}>
          出力先
        </label>
        <div className="flex gap-2">
          <input
            id={`${ids}-output`}
            type="text"
            className={`${FIELD_CLASS} placeholder-theme-muted`}
            value={outputPath}
            placeholder="出力先フォルダを選択..."
            onChange={(event) => onOutputPathChange(event.target.value)}
          />
          <button type="button" className="btn-secondary shrink-0" onClick={handleSelectOutputFolder}>
            <FolderOpen size={18} />
          </button>
        </div>
      </div>
    </div>
  );
}
