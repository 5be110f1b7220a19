// How an own-key customer's requests travel: through the gateway, or straight to the provider.
import { ArrowRight, House } from "lucide-react";
import { useTranslate } from "@/shell/useTranslate";
import { useSettingsStore } from "@/store/settingsStore";
import { caption, card, muted } from "../ui";

export function RoutingModeCard() {
  const { t } = useTranslate();
  const useProxy = useSettingsStore((s) => s.useProxy);
  const setUseProxy = useSettingsStore((s) => s.setUseProxy);
  const options = [
    {
      on: useProxy,
      value: true,
      Icon: House,
      title: t("settings.routingViaVarn"),
      desc: t("settings.routingViaVarnDesc"),
      look: "border-varn-success bg-varn-success/10",
      hover: "hover:border-varn-success/50",
      dot: "bg-varn-success",
    },
    {
      on: !useProxy,
      value: false,
      Icon: ArrowRight,
      title: t("settings.routingDirect"),
      desc: t("settings.routingDirectDesc"),
      look: "border-varn-warning bg-varn-warning/10",
      hover: "hover:border-varn-warning/50",
      dot: "bg-varn-warning",
    },
  ];
  return (
    <section className={card}>
      <div className={caption}>{t("settings.routingMode")}</div>
      <h3 className="mt-1 text-sm font-bold uppercase">{t("settings.routingHeading")}</h3>
      <p className={"mt-1 text-sm " + muted}>{t("settings.routingDesc")}</p>
      <div className="mt-3 grid grid-cols-1 gap-3 sm:grid-cols-2">
        {options.map((o) => (
          <button
            key={String(o.value)}
            type="button"
            aria-pressed={o.on}
            onClick={() => setUseProxy(o.value)}
            className={
              "flex items-start gap-3 rounded-lg border-2 p-3 text-left " +
              (o.on ? o.look : "border-varn-light-border dark:border-varn-dark-border " + o.hover)
            }
          >
            <span className="mt-1 flex h-4 w-4 shrink-0 items-center justify-center rounded-full border border-current">
              {o.on && <span className={"h-2 w-2 rounded-full " + o.dot} />}
            </span>
            <o.Icon size={18} className={o.on ? "" : muted} aria-hidden />
            <span>
              <span className="block font-bold">{o.title}</span>
              <span className={"block text-xs " + muted}>{o.desc}</span>
            </span>
          </button>
        ))}
      </div>
    </section>
  );
}
