// The user guide: five fixed sections on the two work modes, the settings, a running job and the limits.
import type { ComponentType, ReactNode } from "react";
import { ModalFrame } from "./modal-frame";
import { Cog, Folder, Play, TriangleExclamationPoint, Upload, X } from "lucide-react";

interface HelpModalProps {
  isOpen: boolean;
  onClose: () => void;
}

interface Item {
  label: string;
  text: ReactNode;
}

function Section({ Icon, heading, children }: { Icon: ComponentType<{ className?: string }>; heading: string; children: ReactNode }) {
  return (
    <section>
      <h3 className="mb-3 flex items-center gap-2 text-lg font-semibold text-theme-accent">
        <Icon className="size-5" aria-hidden="true" />
        {heading}
      </h3>
      <div className="space-y-3 text-theme-muted">{children}</div>
    </section>
  );
}

function Items({ items, numbered }: { items: readonly Item[]; numbered?: boolean }) {
  const content = items.map(({ label, text }) => (
    <li key={label}>
      <span className="text-theme">{label}</span> {text}
    </li>
  ));
  return numbered ? (
    <ol className="ml-2 list-inside list-decimal space-y-2">{content}</ol>
  ) : (
    <ul className="ml-2 space-y-2">{content}</ul>
  );
}

function Tip({ children }: { children: ReactNode }) {
  return <div className="rounded-lg bg-theme-bg p-3 text-sm">{children}</div>;
}

function Label({ children }: { children: ReactNode }) {
  return <span className="text-theme-accent">{children}</span>;
}

const FILE_MODE_STEPS: readonly Item[] = [
  {
    label: "画像を追加:",
    text: "ドラッグ&ドロップ、または「ファイルを選択」「フォルダを選択」ボタンから画像を追加します",
  },
  { label: "設定を確認:", text: "スケール倍率、保存形式、出力先フォルダ、ファイル命名規則を設定します" },
  { label: "処理開始:", text: "「処理開始」ボタンをクリックしてアップスケールを実行します" },
];

const BATCH_MODE_STEPS: readonly Item[] = [
  {
    label: "親フォルダを選択:",
    text: "処理したいフォルダを含む親フォルダをドラッグ&ドロップ、または「フォルダを選択」から選びます",
  },
  { label: "対象フォルダを選択:", text: "スキャンされたフォルダ一覧から、処理したいフォルダにチェックを入れます" },
  { label: "設定を確認:", text: "出力先フォルダを設定します（フォルダ構造は自動的に再現されます）" },
  { label: "処理開始:", text: "「処理開始」ボタンをクリックして一括処理を実行します" },
];

const NAMING_TOKENS: readonly [string, string][] = [
  ["{original}", " - 元のファイル名"],
  ["{scale}", " - 拡大倍率 (2x, 4x)"],
  ["{date}", " - 処理日"],
  ["{index}", " - 連番"],
];

const SETTING_ITEMS: readonly Item[] = [
  { label: "スケール:", text: "2倍または4倍のアップスケール倍率を選択" },
  { label: "保存形式:", text: "PNG、JPEG、WebP、または元の形式を維持" },
  { label: "出力先:", text: "アップスケール後の画像を保存するフォルダ" },
  {
    label: "ファイル命名規則:",
    text: (
      <>
        出力ファイル名のパターンを指定
        <ul className="mt-1 ml-4 space-y-1 text-sm">
          {NAMING_TOKENS.map(([token, text]) => (
            <li key={token}>
              <code className="text-theme-accent">{token}</code>
              {text}
            </li>
          ))}
        </ul>
      </>
    ),
  },
];

const JOB_CONTROLS: readonly Item[] = [
  { label: "一時停止:", text: "処理を一時的に停止します" },
  { label: "再開:", text: "一時停止した処理を再開します" },
  { label: "キャンセル:", text: "処理を中止します（処理済みの画像は保持されます）" },
];

const NOTES: readonly Item[] = [
  {
    label: "ファイルサイズ制限:",
    text: "入力ファイルの最大サイズは50MBです。50MBを超えるファイルは処理対象外となります",
  },
  {
    label: "同名ファイルの処理:",
    text: "出力先に同名ファイルが存在する場合、上書きされずに(1), (2)などの番号が付いた別名で保存されます",
  },
  { label: "対応形式:", text: "PNG、JPEG、WebP形式の画像ファイルに対応しています" },
  {
    label: "処理時間:",
    text: "画像サイズや枚数によって処理時間が異なります。大きな画像や多数のファイルを処理する場合は時間がかかることがあります",
  },
  {
    label: "ディスク容量:",
    text: "アップスケール後のファイルは元のファイルより大きくなります。十分なディスク容量を確保してください",
  },
];

export function HelpModal({ isOpen, onClose }: HelpModalProps) {
  if (!isOpen) return null;
  return (
    <ModalFrame
      onClose={onClose}
      labelledBy="help-title"
      backdropTestId="help-backdrop"
      className="flex max-h-[80vh] max-w-2xl flex-col"
    >
      <div className="min-h-0 overflow-y-auto pr-1">
        <div className="mb-6 flex items-center justify-between">
          <h2 id="help-title" className="text-xl font-bold">
            使い方ガイド
          </h2>
          <button type="button" aria-label="閉じる" className="cursor-pointer text-theme-muted" onClick={onClose}>
            <X className="size-5" aria-hidden="true" />
          </button>
        </div>

        <div className="space-y-6">
          <Section Icon={Upload} heading="ファイル選択モード">
            <p>個別の画像ファイルを選択してアップスケールするモードです。</p>
            <Items items={FILE_MODE_STEPS} numbered />
            <Tip>
              <Label>ヒント:</Label> フォルダをドロップすると、そのフォルダ内のすべての画像が追加されます
            </Tip>
          </Section>

          <Section Icon={Folder} heading="一括バッチモード">
            <p>
              複数のフォルダを一括で処理するモードです。
              <br />
              {
                "指定したフォルダ配下を再帰的にチェックし、PNG / JPEG / WebP 画像が含まれるフォルダのみを処理対象とします。フォルダ構造を維持したまま出力できます。"
              }
            </p>
            <Items items={BATCH_MODE_STEPS} numbered />
            <Tip>
              <p>
                <Label>ヒント:</Label> 「すべて選択」「すべて解除」で一括操作できます
              </p>
              <p className="mt-2">
                <Label>補足:</Label>
                {" フォルダ一覧で "}
                <code className="rounded bg-theme-surface px-1 text-theme">.</code>
                {" と表示されているのは、選択した親フォルダ自体を指します（親フォルダ直下に画像がある場合に表示されます）"}
              </p>
            </Tip>
          </Section>

          <Section Icon={Cog} heading="設定項目">
            <Items items={SETTING_ITEMS} />
          </Section>

          <Section Icon={Play} heading="処理中の操作">
            <Items items={JOB_CONTROLS} />
          </Section>

          <Section Icon={TriangleExclamationPoint} heading="注意事項">
            <Items items={NOTES} />
          </Section>
        </div>

        <div className="mt-6 border-t border-theme pt-4">
          <button
            type="button"
            className="w-full cursor-pointer rounded-lg border border-theme bg-theme-surface px-4 py-2"
            onClick={onClose}
          >
            閉じる
          </button>
        </div>
      </div>
    </ModalFrame>
  );
}
