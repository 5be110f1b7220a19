// Green AI: the tokens that compression saves as energy, water, CO2 and trees, for the user's
// own savings or projected over a year at a chosen volume.
import {
  Bath,
  BatteryCharging,
  Car,
  ChevronDown,
  ChevronUp,
  Cloud,
  Droplets,
  ExternalLink,
  GlassWater,
  House,
  Leaf,
  MessageSquarePlus,
  Plane,
  Server,
  ShieldCheck,
  Sparkles,
  Zap,
  type LucideIcon,
} from "lucide-react";
import { useEffect, useMemo, useState } from "react";
import { useNavigate } from "react-router";
import { getFormulas, type GreenAiFormulas } from "@/lib/greenAiFormulas";
import type { TranslationKey } from "@/shell/i18n/dictionary";
import { useTranslate } from "@/shell/useTranslate";
import { useChatStore } from "@/store/chatStore";
import { fill, formatImpactValue, numberLocale } from "../format";
import { SavingsSplitCard } from "../savings/SavingsSplitCard";
import {
  equivalents,
  heroCo2,
  personalFigures,
  personalTiles,
  savedServerCells,
  scaleFigures,
  SIMULATOR,
  treesTile,
  wholeNumber,
  withBarPercent,
} from "./greenAiFigures";
import { useAnimatedNumber } from "./useAnimatedNumber";

const CARD =
  "rounded-xl border border-varn-light-border bg-varn-light-surface p-5 dark:border-varn-dark-border dark:bg-varn-dark-surface";
const MUTED = "text-varn-light-muted dark:text-varn-dark-muted";

export function GreenAiView() {
  const { t, language } = useTranslate();
  const navigate = useNavigate();
  const locale = numberLocale(language);
  const saved = useChatStore((s) => s.totalTokensSaved);
  const chats = useChatStore((s) => s.conversations.length);
  const [formulas, setFormulas] = useState<GreenAiFormulas | null>(null);
  const [requests, setRequests] = useState<number>(SIMULATOR.requests.initial);
  const [tokens, setTokens] = useState<number>(SIMULATOR.tokens.initial);
  const [methodOpen, setMethodOpen] = useState(false);
  const [mode, setMode] = useState<"personal" | "scale">(saved > 0 ? "personal" : "scale");

  useEffect(() => {
    let live = true;
    void getFormulas().then((f) => live && setFormulas(f));
    return () => {
      live = false;
    };
  }, []);
  // no saved tokens (at first, or again after a sign-out) means the scale figures, for good
  if (saved === 0 && mode !== "scale") setMode("scale");

  const scale = useMemo(
    () => (formulas ? scaleFigures(requests, tokens, formulas) : null),
    [formulas, requests, tokens],
  );
  const personal = useMemo(() => (formulas ? personalFigures(saved, formulas) : null), [formulas, saved]);
  const usePersonal = mode === "personal" && personal !== null && saved > 0;
  const shown = usePersonal ? personal : scale;

  const heroValue = useAnimatedNumber(shown?.kgCo2 ?? 0);
  const treesValue = useAnimatedNumber(shown?.trees ?? 0);
  const waterValue = useAnimatedNumber(shown?.liters ?? 0);
  const co2Value = useAnimatedNumber(shown?.kgCo2 ?? 0);
  const kwhValue = useAnimatedNumber(shown?.kWh ?? 0);

  if (!formulas || !scale || !shown)
    return (
      <div className={"flex h-full items-center justify-center " + MUTED} data-vhx-screen="GreenAiView">
        {t("greenAi.loading")}
      </div>
    );

  const whole = (n: number) => wholeNumber(n, locale);
  const eq = equivalents(shown);
  const hero = heroCo2(heroValue, locale);
  const P = Math.round(formulas.compressionRatioDefault * 100);
  const kWhWith = scale.kWhWithout - scale.kWh;
  const K = savedServerCells(scale.serversSaved, formulas.serversPerFigure);
  const tiles = personal ? personalTiles(personal, locale) : null;
  const impact = (v: number, unit: "L" | "kg" | "kWh") => {
    const r = formatImpactValue(v, unit);
    return r.value + " " + r.unit;
  };
  const bigTiles: [LucideIcon, TranslationKey, string, TranslationKey][] = [
    [Leaf, "greenAi.trees", treesTile(treesValue, locale), "greenAi.treesNote"],
    [Droplets, "greenAi.water", impact(waterValue, "L"), "greenAi.waterNote"],
    [Cloud, "greenAi.co2", impact(co2Value, "kg"), "greenAi.co2Note"],
    [Zap, "greenAi.electricity", impact(kwhValue, "kWh"), "greenAi.electricityNote"],
  ];
  const equivCards: [LucideIcon, string, TranslationKey, number][] = [
    [Car, "bg-emerald-500/15 text-emerald-500", "greenAi.equivCarYears", eq.carYears],
    [House, "bg-amber-500/15 text-amber-500", "greenAi.equivHomes", eq.homes],
    [Plane, "bg-sky-500/15 text-sky-500", "greenAi.equivFlights", eq.flights],
    [Bath, "bg-blue-500/15 text-blue-500", "greenAi.equivShowers", eq.showers],
    [GlassWater, "bg-cyan-500/15 text-cyan-500", "greenAi.equivBottles", eq.bottles],
    [BatteryCharging, "bg-lime-500/15 text-lime-500", "greenAi.equivEvCharges", eq.evCharges],
  ];

  return (
    <div className="h-full overflow-y-auto" data-vhx-screen="GreenAiView">
      <div className="mx-auto flex max-w-5xl flex-col gap-5 p-6">
        <header className="flex items-start justify-between gap-4">
          <div>
            <h1 className="flex items-center gap-2 text-2xl font-bold">
              <Leaf className="text-varn-success" aria-hidden />
              {t("greenAi.title")}
            </h1>
            <p className={MUTED}>{t("greenAi.subtitle")}</p>
          </div>
          {saved > 0 && (
            <div
              className="flex rounded-lg border border-varn-light-border p-0.5 dark:border-varn-dark-border"
              role="group"
            >
              {(["personal", "scale"] as const).map((m) => (
                <button
                  key={m}
                  type="button"
                  aria-pressed={mode === m}
                  onClick={() => setMode(m)}
                  className={"rounded-md px-3 py-1 text-sm " + (mode === m ? "bg-varn-accent text-white" : "")}
                >
                  {t(m === "personal" ? "greenAi.counterPersonal" : "greenAi.counterScale")}
                </button>
              ))}
            </div>
          )}
        </header>

        <section
          className="relative overflow-hidden rounded-2xl p-8 text-white"
          style={{ background: "linear-gradient(135deg, #059669 0%, #34d399 60%, #10b981 100%)" }}
        >
          <div className="absolute -top-16 -right-16 h-64 w-64 rounded-full bg-white/10" aria-hidden />
          <div className="absolute -bottom-20 left-1/3 h-56 w-56 rounded-full bg-white/10" aria-hidden />
          <div className="relative">
            <div className="text-xs tracking-wider uppercase">
              {t(usePersonal ? "greenAi.heroEyebrow" : "greenAi.heroEyebrowScale")}
            </div>
            <div className="my-2 flex flex-wrap items-baseline gap-3">
              <span className="text-lg">
                {t(usePersonal ? "greenAi.heroValuePrefixSaved" : "greenAi.heroValuePrefixScale")}
              </span>
              <span className="text-5xl font-bold" data-testid="hero-co2">
                {hero.value}
              </span>
              {hero.withUnit && <span className="text-lg">{t("greenAi.heroValueUnit")}</span>}
            </div>
            <p className="mb-4">{t(usePersonal ? "greenAi.heroSub" : "greenAi.heroSubScale")}</p>
            <div className="flex flex-wrap gap-2 text-sm">
              <span className="flex items-center gap-2 rounded-full bg-white/20 px-3 py-1">
                <Car size={16} aria-hidden />
                {fill(t("greenAi.heroEquivCar"), { n: whole(eq.carKm) })}
              </span>
              <span className="flex items-center gap-2 rounded-full bg-white/20 px-3 py-1">
                <BatteryCharging size={16} aria-hidden />
                {fill(t("greenAi.heroEquivPhone"), { n: whole(eq.phoneCharges) })}
              </span>
            </div>
          </div>
        </section>

        <section className={CARD}>
          <h2 className="font-semibold">{t("greenAi.simulatorTitle")}</h2>
          <p className={"mb-3 text-sm " + MUTED}>{t("greenAi.simulatorSubtitle")}</p>
          {(
            [
              ["greenAi.requestsPerDayLabel", requests, setRequests, SIMULATOR.requests],
              ["greenAi.tokensPerRequestLabel", tokens, setTokens, SIMULATOR.tokens],
            ] as const
          ).map(([key, value, set, range]) => (
            <label key={key} className="mb-3 block">
              <span className="flex justify-between text-sm">
                <span>{t(key)}</span>
                <span className="font-mono text-varn-accent">{whole(value)}</span>
              </span>
              <input
                type="range"
                aria-label={t(key)}
                min={range.min}
                max={range.max}
                step={range.step}
                value={value}
                onChange={(e) => set(Number(e.target.value))}
                className="w-full accent-varn-accent"
              />
            </label>
          ))}
          <p className="flex items-center gap-2 text-sm">
            <Sparkles size={16} className="text-varn-accent" aria-hidden />
            <span>
              {t("greenAi.compressionAt")} <b className="text-varn-accent">{P}%</b> {t("greenAi.compressionExplain")}
            </span>
          </p>
        </section>

        <SavingsSplitCard variant="full" />

        {usePersonal && tiles && (
          <section>
            <div className="grid grid-cols-2 gap-3 lg:grid-cols-4" data-testid="personal-tiles">
              {(
                [
                  [Zap, "bg-yellow-500/15 text-yellow-500", "greenAi.personalEnergy", tiles.energy],
                  [Droplets, "bg-blue-500/15 text-blue-500", "greenAi.personalWater", tiles.water],
                  [Cloud, "bg-gray-500/15 text-gray-500", "greenAi.personalCo2", tiles.co2],
                  [Leaf, "bg-varn-success/15 text-varn-success", "greenAi.personalTreesEquiv", tiles.trees],
                ] as const
              ).map(([Icon, tint, key, v]) => (
                <div key={key} className={CARD + " flex items-center gap-3"}>
                  <span className={"rounded-full p-2 " + tint}>
                    <Icon size={18} aria-hidden />
                  </span>
                  <div>
                    <div className={"text-xs " + MUTED}>{t(key)}</div>
                    <div className="font-bold">
                      {v.value} {v.unit && <span className="text-xs font-normal">{v.unit}</span>}
                    </div>
                  </div>
                </div>
              ))}
            </div>
            <p className={"mt-2 text-sm " + MUTED}>
              {fill(t("greenAi.personalSubtitle"), { tokens: whole(saved), chats: whole(chats) })}
            </p>
          </section>
        )}

        <section>
          <h2 className={"mb-2 text-xs font-semibold tracking-wider uppercase " + MUTED}>
            {t(usePersonal ? "greenAi.personalTitle" : "greenAi.annualTitle")}
          </h2>
          <div className="grid grid-cols-2 gap-3 lg:grid-cols-4" data-testid="impact-tiles">
            {bigTiles.map(([Icon, label, value, note]) => (
              <div key={label} className={CARD}>
                <Icon className="mb-2 text-varn-success" aria-hidden />
                <div className={"text-xs uppercase " + MUTED}>{t(label)}</div>
                <div className="text-2xl font-bold">{value}</div>
                <div className={"text-xs " + MUTED}>{t(note)}</div>
              </div>
            ))}
          </div>
        </section>

        <section className={CARD}>
          <h2 className="mb-3 font-semibold">{t("greenAi.comparisonTitle")}</h2>
          {(
            [
              ["greenAi.barWithoutLabel", scale.kWhWithout, 100, "from-orange-500 to-red-600"],
              [
                "greenAi.barWithLabel",
                kWhWith,
                withBarPercent(scale.kWhWithout, kWhWith),
                "from-emerald-400 to-emerald-600",
              ],
            ] as const
          ).map(([key, v, width, gradient]) => (
            <div key={key} className="mb-3">
              <div className="flex justify-between text-sm">
                <span>{t(key)}</span>
                <span className="font-mono">{whole(v) + " kWh / år"}</span>
              </div>
              <div className="h-3 rounded bg-varn-light-border dark:bg-varn-dark-border">
                <div className={"h-full rounded bg-gradient-to-r " + gradient} style={{ width: width + "%" }} />
              </div>
            </div>
          ))}
          <p className="flex items-center gap-2 text-sm text-varn-success">
            <Sparkles size={16} aria-hidden />
            {fill(t("greenAi.reduction"), { pct: P })}
          </p>
        </section>

        <section>
          <h2 className="mb-2 font-semibold">{t("greenAi.equivalentsTitle")}</h2>
          <div className="grid grid-cols-1 gap-3 md:grid-cols-3">
            {equivCards.map(([Icon, tint, key, n]) => (
              <div key={key} className={CARD + " flex items-center gap-3"}>
                <span className={"rounded-lg p-2 " + tint}>
                  <Icon size={20} aria-hidden />
                </span>
                <span className="text-sm">{fill(t(key), { n: whole(n) })}</span>
              </div>
            ))}
          </div>
        </section>

        <section className={CARD}>
          <h2 className="mb-3 font-semibold">{t("greenAi.serversTitle")}</h2>
          <div className="grid w-fit grid-cols-8 gap-2" data-testid="servers">
            {Array.from({ length: formulas.serversPerFigure }, (_, i) => (
              <span
                key={i}
                data-saved={i < K}
                title={t(i < K ? "greenAi.serverSaved" : "greenAi.serverNeeded")}
                className={
                  "flex h-9 w-9 items-center justify-center rounded border " +
                  (i < K
                    ? "border-varn-success bg-varn-success/15 text-varn-success"
                    : "border-varn-light-border dark:border-varn-dark-border")
                }
              >
                <Server size={16} aria-hidden />
              </span>
            ))}
          </div>
          <p className="mt-2 text-sm">
            <b className="text-varn-success">{K}</b> / {formulas.serversPerFigure} {t("greenAi.serversCaptionA")}{" "}
            <span className="text-varn-success">{t("greenAi.serversCaptionB")}</span>
          </p>
        </section>

        <section className={CARD}>
          <div className="flex items-center justify-between">
            <h2 className="font-semibold">{t("greenAi.methodologyTitle")}</h2>
            <button
              type="button"
              onClick={() => setMethodOpen(!methodOpen)}
              className="flex items-center gap-1 text-sm text-varn-accent hover:underline"
            >
              {t(methodOpen ? "greenAi.methodologyToggleHide" : "greenAi.methodologyToggle")}
              {methodOpen ? <ChevronUp size={16} aria-hidden /> : <ChevronDown size={16} aria-hidden />}
            </button>
          </div>
          {methodOpen ? (
            <div className="mt-3 text-sm">
              <ul className="mb-3 space-y-1">
                {(
                  ["greenAi.methodEnergy", "greenAi.methodWater", "greenAi.methodCo2", "greenAi.methodTrees"] as const
                ).map((k) => (
                  <li key={k}>{"▸ " + t(k)}</li>
                ))}
                <li>{"▸ " + fill(t("greenAi.methodCompression"), { pct: P })}</li>
              </ul>
              <hr className="mb-3 border-varn-light-border dark:border-varn-dark-border" />
              <h3 className="mb-1 font-semibold">{t("greenAi.sourcesTitle")}</h3>
              <ol className="list-decimal pl-5">
                {(
                  [
                    "greenAi.source1",
                    "greenAi.source2",
                    "greenAi.source3",
                    "greenAi.source4",
                    "greenAi.source5",
                  ] as const
                ).map((k) => (
                  <li key={k}>{t(k)}</li>
                ))}
              </ol>
            </div>
          ) : (
            <p className={"mt-2 flex items-center gap-2 text-sm " + MUTED}>
              <ShieldCheck size={16} className="text-varn-success" aria-hidden />
              {t("greenAi.verifiedByResearch")}
            </p>
          )}
        </section>

        <section className="flex flex-wrap items-center justify-between gap-3 rounded-xl border border-varn-accent p-5">
          <div>
            <h2 className="font-semibold">{t("greenAi.ctaTitle")}</h2>
            <p className={"text-sm " + MUTED}>{t("greenAi.ctaSubtitle")}</p>
          </div>
          <button
            type="button"
            onClick={() => void navigate("/chat")}
            className="flex items-center gap-2 rounded bg-varn-accent px-4 py-2 text-white"
          >
            <MessageSquarePlus size={16} aria-hidden />
            {t("greenAi.ctaButton")}
          </button>
        </section>
        <p className={"flex items-center gap-2 text-xs " + MUTED}>
          <ExternalLink size={14} aria-hidden />
          {t("greenAi.basedOnFormulas")}
        </p>
      </div>
    </div>
  );
}
