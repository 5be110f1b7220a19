// The knowledge base: the user's reference documents (uploaded files and fetched web pages), the
// pin that sends a document with every chat request, the preview and the token totals.
import { useEffect, useRef, useState } from "react";
import {
  Bookmark as BookmarkIcon,
  ExternalLink,
  Eye,
  FileText,
  Globe,
  Loader2,
  Pin,
  PinOff,
  Trash2,
  Upload,
} from "lucide-react";
import type { KnowledgeDoc } from "@/chat/records";
import { commands, errorText, type Bookmark } from "@/lib/bridge";
import { useKnowledgeStore } from "@/store/knowledgeStore";
import { useTranslate } from "@/shell/useTranslate";
import { NotSavedMark } from "../NotSavedMark";
import { BookmarkPicker } from "./BookmarkPicker";
import { PreviewDialog } from "./PreviewDialog";
import {
  importUrl,
  isUrlDocument,
  openInBrowser,
  pickDocuments,
  sizeLine,
  tokenEstimate,
  uploadMessage,
  uploadPaths,
} from "./importText";

const sumTokens = (docs: readonly KnowledgeDoc[]) => docs.reduce((n, d) => n + tokenEstimate(d.content), 0);

export function KnowledgeView() {
  const { t } = useTranslate();
  const documents = useKnowledgeStore((s) => s.documents);
  const isLoading = useKnowledgeStore((s) => s.isLoading);
  const [url, setUrl] = useState("");
  const [importing, setImporting] = useState(false);
  const [message, setMessage] = useState("");
  const [pickerOpen, setPickerOpen] = useState(false);
  const [bookmarks, setBookmarks] = useState<Bookmark[] | null>(null);
  const [readingBookmarks, setReadingBookmarks] = useState(false);
  const [pickerMessage, setPickerMessage] = useState("");
  const [search, setSearch] = useState("");
  const [preview, setPreview] = useState<{ filename: string; content: string } | null>(null);
  const urlRow = useRef<HTMLDivElement>(null);

  useEffect(() => {
    void useKnowledgeStore.getState().loadDocuments();
  }, []);

  useEffect(() => {
    if (!pickerOpen) return;
    const onPress = (e: MouseEvent) => {
      if (urlRow.current && !urlRow.current.contains(e.target as Node)) setPickerOpen(false);
    };
    document.addEventListener("mousedown", onPress);
    return () => document.removeEventListener("mousedown", onPress);
  }, [pickerOpen]);

  const store = () => useKnowledgeStore.getState();

  async function upload() {
    const paths = await pickDocuments();
    if (paths.length === 0) return;
    const outcome = await uploadPaths(paths, (doc) => store().addDocument(doc));
    setMessage(uploadMessage(outcome, t));
  }

  async function addUrl() {
    const trimmed = url.trim();
    if (trimmed === "" || importing) return;
    setImporting(true);
    setMessage("");
    try {
      const r = await importUrl(trimmed, (doc) => store().addDocument(doc));
      if (r.added) setUrl("");
      setMessage(r.key ? t(r.key) + (r.detail !== undefined ? ": " + r.detail : "") : "");
    } finally {
      setImporting(false);
    }
  }

  async function openPicker() {
    setPickerOpen(true);
    if (bookmarks !== null || readingBookmarks) return;
    setReadingBookmarks(true);
    setPickerMessage("");
    try {
      const list = await commands.readBrowserBookmarks();
      setBookmarks(list);
      setPickerMessage(list.length === 0 ? t("knowledge.bookmarksEmpty") : "");
    } catch (e) {
      setPickerMessage(errorText(e));
    } finally {
      setReadingBookmarks(false);
    }
  }

  function choose(b: Bookmark) {
    setUrl(b.url);
    setPickerOpen(false);
    setSearch("");
  }

  const pinned = documents.filter((d) => d.pinned);
  const urlBlank = url.trim() === "";

  return (
    <section
      className="mx-auto flex h-full max-w-4xl flex-col gap-4 overflow-y-auto p-6"
      data-vhx-screen="KnowledgeView"
    >
      <header className="flex items-center justify-between gap-4">
        <h1 className="text-xl font-semibold">{t("knowledge.title")}</h1>
        <div className="flex items-center gap-3">
          <span className="text-xs text-varn-light-muted dark:text-varn-dark-muted">
            {t("knowledge.supportedTypes")}
          </span>
          <button
            type="button"
            onClick={() => void upload()}
            className="flex items-center gap-2 rounded-lg bg-varn-accent px-3 py-2 text-sm font-medium text-white hover:bg-varn-accent2"
          >
            <Upload size={16} />
            {t("knowledge.upload")}
          </button>
        </div>
      </header>
      <p className="text-sm text-varn-light-muted dark:text-varn-dark-muted">{t("knowledge.intro")}</p>

      {documents.length > 0 && (
        <p className="flex items-center gap-2 text-sm" data-testid="knowledge-totals">
          <Pin size={14} className="text-varn-accent" />
          <span>
            {t("knowledge.tokensPinnedTotal")
              .replace("${tokens}", sumTokens(pinned).toLocaleString())
              .replace("${count}", pinned.length.toLocaleString())}
          </span>
          <span>·</span>
          <span>
            {t("knowledge.tokensAllTotal")
              .replace("${tokens}", sumTokens(documents).toLocaleString())
              .replace("${count}", documents.length.toLocaleString())}
          </span>
        </p>
      )}

      <div ref={urlRow} className="relative flex items-center gap-2">
        <input
          value={url}
          disabled={importing}
          onChange={(e) => setUrl(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === "Enter") void addUrl();
          }}
          placeholder={t("knowledge.urlPlaceholder")}
          aria-label={t("knowledge.urlPlaceholder")}
          className="flex-1 rounded-lg border border-varn-light-border bg-transparent px-3 py-2 text-sm dark:border-varn-dark-border"
        />
        <button
          type="button"
          disabled={importing}
          title={t("knowledge.bookmarksTooltip")}
          onClick={() => void openPicker()}
          className="flex items-center gap-2 rounded-lg border border-varn-light-border px-3 py-2 text-sm disabled:opacity-50 dark:border-varn-dark-border"
        >
          <BookmarkIcon size={16} />
          {t("knowledge.fromBookmarks")}
        </button>
        <button
          type="button"
          disabled={importing || urlBlank}
          onClick={() => void addUrl()}
          className="flex items-center gap-2 rounded-lg border border-varn-accent px-3 py-2 text-sm text-varn-accent disabled:opacity-50"
        >
          {importing ? <Loader2 size={16} className="animate-spin" /> : <Globe size={16} />}
          {importing ? t("knowledge.fetching") : t("knowledge.addUrl")}
        </button>
        {pickerOpen && (
          <BookmarkPicker
            bookmarks={bookmarks}
            loading={readingBookmarks}
            message={pickerMessage}
            search={search}
            onSearch={setSearch}
            onChoose={choose}
            onClose={() => setPickerOpen(false)}
          />
        )}
      </div>
      <p className="-mt-2 text-xs text-varn-light-muted dark:text-varn-dark-muted">{t("knowledge.urlHelp")}</p>

      {message !== "" && (
        <p role="alert" className="whitespace-pre-line text-sm text-varn-danger">
          {message}
        </p>
      )}

      {isLoading ? (
        <p className="text-sm">{t("common.loading")}</p>
      ) : documents.length === 0 ? (
        <div className="flex flex-col items-center gap-2 py-12 text-center">
          <FileText size={48} className="opacity-20" />
          <p className="font-medium">{t("knowledge.empty")}</p>
          <p className="text-sm text-varn-light-muted dark:text-varn-dark-muted">{t("knowledge.emptyDesc")}</p>
        </div>
      ) : null}

      <ul className="flex flex-col gap-2">
        {documents.map((d) => (
          <DocumentRow key={d.id} doc={d} onPreview={() => setPreview({ filename: d.filename, content: d.content })} />
        ))}
      </ul>

      {preview && <PreviewDialog doc={preview} onClose={() => setPreview(null)} />}
    </section>
  );
}

function DocumentRow({ doc, onPreview }: { doc: KnowledgeDoc; onPreview(): void }) {
  const { t } = useTranslate();
  const isUrl = isUrlDocument(doc.filename);
  const { togglePinned, removeDocument } = useKnowledgeStore.getState();
  const notSaved = useKnowledgeStore((s) => s.unsaved.has(doc.id));
  const small = "rounded p-1.5 hover:bg-varn-accent/10";
  return (
    <li
      data-testid="knowledge-row"
      data-pinned={doc.pinned ? "true" : "false"}
      className={
        "flex items-center gap-3 rounded-lg border px-3 py-2 " +
        (doc.pinned ? "border-varn-accent bg-varn-accent/10" : "border-varn-light-border dark:border-varn-dark-border")
      }
    >
      <FileText size={18} className={doc.pinned ? "text-varn-accent" : "opacity-60"} />
      <button
        type="button"
        title={isUrl ? t("knowledge.openInBrowser") : t("knowledge.previewContent")}
        onClick={() => (isUrl ? openInBrowser(doc.filename) : onPreview())}
        className="min-w-0 flex-1 text-left"
      >
        <span className="flex items-center gap-2">
          <span className="block truncate text-sm font-medium">{doc.filename}</span>
          {notSaved && <NotSavedMark />}
        </span>
        <span className="block text-xs text-varn-light-muted dark:text-varn-dark-muted">
          {sizeLine(doc.content, t("knowledge.tokensSuffix")) + " · " + new Date(doc.createdAt).toLocaleDateString()}
        </span>
      </button>
      <button
        type="button"
        className={small}
        title={t("knowledge.previewContent")}
        aria-label={t("knowledge.previewContent")}
        onClick={onPreview}
      >
        <Eye size={16} />
      </button>
      {isUrl && (
        <button
          type="button"
          className={small}
          title={t("knowledge.openInBrowser")}
          aria-label={t("knowledge.openInBrowser")}
          onClick={() => openInBrowser(doc.filename)}
        >
          <ExternalLink size={16} />
        </button>
      )}
      <button
        type="button"
        className={small + (doc.pinned ? " text-varn-accent" : "")}
        title={doc.pinned ? t("knowledge.unpin") : t("knowledge.pinTooltip")}
        aria-label={doc.pinned ? t("knowledge.unpin") : t("knowledge.pinTooltip")}
        onClick={() => void togglePinned(doc.id)}
      >
        {doc.pinned ? <PinOff size={16} /> : <Pin size={16} />}
      </button>
      <button
        type="button"
        className={small + " text-varn-danger"}
        data-testid="knowledge-delete"
        onClick={() => void removeDocument(doc.id)}
      >
        <Trash2 size={16} />
      </button>
    </li>
  );
}
