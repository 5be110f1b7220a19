// The drop-down of the user's Chrome and Edge bookmarks under the URL row: a search over title,
// address and folder; choosing one only fills the URL field.
import { Loader2, X } from "lucide-react";
import type { Bookmark } from "@/lib/bridge";
import { useTranslate } from "@/shell/useTranslate";

/** A bookmark is listed when its title, address or folder holds the search text (any case); blank text lists all. */
export function matchBookmarks(bookmarks: readonly Bookmark[], search: string): Bookmark[] {
  if (search.trim() === "") return [...bookmarks];
  const q = search.toLowerCase();
  return bookmarks.filter(
    (b) => b.title.toLowerCase().includes(q) || b.url.toLowerCase().includes(q) || b.folder.toLowerCase().includes(q),
  );
}

export interface BookmarkPickerProps {
  bookmarks: Bookmark[] | null;
  loading: boolean;
  message: string;
  search: string;
  onSearch(text: string): void;
  onChoose(b: Bookmark): void;
  onClose(): void;
}

export function BookmarkPicker({
  bookmarks,
  loading,
  message,
  search,
  onSearch,
  onChoose,
  onClose,
}: BookmarkPickerProps) {
  const { t } = useTranslate();
  const listed = bookmarks ? matchBookmarks(bookmarks, search) : [];
  return (
    <div
      role="dialog"
      aria-label={t("knowledge.fromBookmarks")}
      className="absolute right-0 top-full z-20 mt-1 flex max-h-[400px] w-[480px] flex-col rounded-lg border border-varn-light-border bg-white shadow-lg dark:border-varn-dark-border dark:bg-varn-dark-surface"
    >
      <div className="flex items-center gap-2 border-b border-varn-light-border p-2 dark:border-varn-dark-border">
        <input
          autoFocus
          value={search}
          onChange={(e) => onSearch(e.target.value)}
          placeholder={t("knowledge.bookmarksSearchPlaceholder")}
          aria-label={t("knowledge.bookmarksSearchPlaceholder")}
          className="flex-1 rounded border border-varn-light-border bg-transparent px-2 py-1 text-sm dark:border-varn-dark-border"
        />
        <button type="button" title={t("common.close")} aria-label={t("common.close")} onClick={onClose}>
          <X size={16} />
        </button>
      </div>
      <div className="overflow-y-auto">
        {loading ? (
          <p className="flex items-center gap-2 p-3 text-sm opacity-70">
            <Loader2 size={14} className="animate-spin" />
            {t("common.loading")}
          </p>
        ) : message ? (
          <p className="p-3 text-sm opacity-70">{message}</p>
        ) : bookmarks && bookmarks.length > 0 && listed.length === 0 ? (
          <p className="p-3 text-sm opacity-70">{t("knowledge.bookmarksNoMatch")}</p>
        ) : (
          listed.map((b, i) => (
            <button
              key={i + b.url}
              type="button"
              data-testid="bookmark-row"
              onClick={() => onChoose(b)}
              className="block w-full px-3 py-2 text-left hover:bg-varn-accent/10"
            >
              <span className="block truncate text-sm font-medium">{b.title}</span>
              <span className="block truncate text-xs text-varn-accent">{b.url}</span>
              <span className="block truncate text-xs opacity-60">{b.browser + " · " + b.folder}</span>
            </button>
          ))
        )}
      </div>
    </div>
  );
}
