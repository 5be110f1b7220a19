// What an answer cost and saved: the headline and, opened, the breakdown of the billing figures.
import { useState } from "react";
import { DollarSign } from "lucide-react";
import { useCurrency } from "@/lib/currency";
import type { TranslationKey } from "@/shell/i18n/dictionary";
import { useTranslate } from "@/shell/useTranslate";
import { groupDigits } from "../digits";
import { savingsView, tierTint, type SavingsFields, type SavingsRow } from "./rules";

function Row({ label, children, success }: { label: string; children: React.ReactNode; success?: boolean }) {
  return (
    <div className="flex justify-between gap-4">
      <span>{label}:</span>
      <span className={`font-mono ${success ? "text-varn-success" : ""}`}>{children}</span>
    </div>
  );
}

const ROW_LABEL: Record<"gross" | "yours" | "tolmarShare", TranslationKey> = {
  gross: "chat.grossSavings",
  yours: "chat.yourSavings",
  tolmarShare: "chat.tolmarShareAccrued",
};

export function SavingsBox(props: SavingsFields) {
  const { t, language } = useTranslate();
  const { formatCostPrecise: money } = useCurrency();
  const [open, setOpen] = useState(false);
  const view = savingsView(props);
  if (!view) return null;
  const grouping = (n: number) => groupDigits(n, language);

  const row = (r: SavingsRow, i: number) => {
    switch (r.key) {
      case "listprice":
        return (
          <Row key={i} label={t("chat.listpriceLabel")}>
            {r.discountPct !== null && (
              <span
                title={t("chat.enterpriseDiscountTooltip")}
                className="mr-1 rounded bg-varn-accent2/15 px-1 text-varn-accent2"
              >
                Enterprise −{r.discountPct.toFixed(0)}%
              </span>
            )}
            {money(r.amount)}
          </Row>
        );
      case "tokensSplit":
        return (
          <Row key={i} label={t("chat.tokensSavedSplit")} success>
            {grouping(r.customer)} / {grouping(r.tolmar)}
          </Row>
        );
      case "gross":
      case "yours":
      case "tolmarShare":
        return (
          <Row key={i} label={t(ROW_LABEL[r.key])} success={r.key !== "tolmarShare"}>
            {money(r.amount)}
          </Row>
        );
      case "charge":
        return (
          <div key={i} className="border-t border-varn-light-border pt-1 dark:border-varn-dark-border">
            <Row label={t("chat.customerCharge")}>
              {r.amount === null ? t("chat.apiPaidProviderDirect") : money(r.amount)}
            </Row>
          </div>
        );
      case "bonus":
        return (
          <div key={i}>
            <Row label={t("chat.bonusCovered")} success>
              −{money(r.bonus)}
            </Row>
            <Row label={t("chat.debitedFromBalance")}>{money(r.debited)}</Row>
          </div>
        );
      case "apiInvoice":
        return (
          <p key={i} className="italic">
            {t("chat.apiAccruesToInvoice")}
          </p>
        );
      case "balance":
        return (
          <div key={i} className="border-t border-varn-light-border pt-1 dark:border-varn-dark-border">
            <Row label={t("chat.balanceAfter")}>{money(r.amount)}</Row>
          </div>
        );
    }
  };

  const headline =
    view.kind === "billing"
      ? `${t(view.headline === "yourSavings" ? "chat.yourSavings" : "chat.customerCharge")}: ${money(view.amount)}`
      : `${t("chat.youSaved")}: ${money(view.saving)}`;
  return (
    <div data-testid="savings-box" className="text-[11px]">
      <div className="flex items-center gap-2">
        <button
          type="button"
          onClick={() => setOpen((o) => !o)}
          className="inline-flex items-center gap-1 text-varn-success underline-offset-2 hover:underline"
        >
          <DollarSign size={11} />
          {headline}
        </button>
        {view.kind === "billing" && view.tier !== null && (
          <span className={`rounded px-1.5 ${tierTint(view.tier)}`}>{view.tier}</span>
        )}
      </div>
      {open && (
        <div
          data-testid="savings-breakdown"
          className="mt-1 max-w-sm space-y-0.5 rounded border border-varn-light-border p-2 dark:border-varn-dark-border"
        >
          {view.kind === "billing" ? (
            view.rows.map(row)
          ) : (
            <>
              <Row label={t("chat.costWithoutVarn")}>{money(view.without)}</Row>
              <Row label={t("chat.costWithVarn")} success>
                {money(view.with)}
              </Row>
              <div className="border-t border-varn-light-border pt-1 dark:border-varn-dark-border">
                <Row label={t("chat.grossSavings")} success>
                  {money(view.saving)}
                </Row>
              </div>
            </>
          )}
        </div>
      )}
    </div>
  );
}
