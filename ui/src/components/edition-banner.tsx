// A slim line telling the user this is the free edition, with a link to the product page.
import { openExternalUrl } from "@/shell";
import { PRODUCT_PAGE_URL } from "@/config";

export function EditionBanner() {
  const openProductPage = () => {
    // The shell may refuse to open the browser; there is nothing useful to tell the user then.
    openExternalUrl(PRODUCT_PAGE_URL).catch(() => {});
  };
  return (
    <div
      role="note"
      className="mb-3 flex shrink-0 items-center justify-center gap-2 rounded-md border border-theme bg-theme-surface px-3 py-1 text-xs text-theme-muted"
    >
      <span>無料版です。処理結果の画像にはウォーターマークが入ります。</span>
      <button type="button" className="cursor-pointer text-theme-accent underline" onClick={openProductPage}>
        製品版について
      </button>
    </div>
  );
}
