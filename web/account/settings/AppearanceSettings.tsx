// Theme, language, display currency, the quick-chat shortcut (shown only) and the savings box.
import { useId } from "react";
import { useTranslate } from "@/shell/useTranslate";
import { useSettingsStore, type Currency, type Language } from "@/store/settingsStore";
import { muted } from "../ui";
import { SelectBox } from "../ui/SelectBox";

// A labelled choice among fixed values.
function SelectField<V extends string>(p: {
  label: string;
  value: V;
  options: readonly (readonly [V, string])[];
  onChange(value: V): void;
}) {
  const id = useId();
  return (
    <div className="flex flex-col gap-1">
      <label htmlFor={id} className="text-sm font-medium">
        {p.label}
      </label>
      <SelectBox
        id={id}
        value={p.value}
        options={p.options.map(([value, label]) => ({ value, label }))}
        onChange={p.onChange}
        className="py-2 pl-3"
      />
    </div>
  );
}

export function AppearanceSettings() {
  const { t } = useTranslate();
  const s = useSettingsStore();
  const themeButton = (value: "dark" | "light", label: string) => (
    <button
      type="button"
      aria-pressed={s.theme === value}
      onClick={() => {
        if (s.theme !== value) s.toggleTheme();
      }}
      className={
        "rounded-lg border px-3 py-2 text-sm " +
        (s.theme === value
          ? "border-varn-accent bg-varn-accent/10 text-varn-accent"
          : "border-varn-light-border dark:border-varn-dark-border")
      }
    >
      {label}
    </button>
  );
  return (
    <section className="flex flex-col gap-4">
      <h2 className="text-xl font-semibold">{t("settings.menuAppearance")}</h2>
      <div className="flex flex-wrap gap-6">
        <div className="flex flex-col gap-1">
          <span className="text-sm font-medium">{t("settings.theme")}</span>
          <div className="flex gap-2">
            {themeButton("dark", t("settings.themeDark"))}
            {themeButton("light", t("settings.themeLight"))}
          </div>
        </div>
        <SelectField<Language>
          label={t("settings.language")}
          value={s.language}
          options={[
            ["en", t("settings.languageEn")],
            ["nb", t("settings.languageNb")],
          ]}
          onChange={s.setLanguage}
        />
        <SelectField<Currency>
          label={t("settings.currency")}
          value={s.currency}
          options={[
            ["auto", t("settings.currencyAuto")],
            ["usd", t("settings.currencyUsd")],
            ["nok", t("settings.currencyNok")],
          ]}
          onChange={s.setCurrency}
        />
      </div>
      <p className={"text-sm " + muted}>{t("settings.currencyDesc")}</p>
      <div className="flex flex-wrap gap-6">
        <div className="flex flex-col gap-1">
          <span className="text-sm font-medium">{t("settings.hotkey")}</span>
          <kbd className="w-fit rounded border border-varn-light-border px-2 py-1 font-mono text-sm dark:border-varn-dark-border">
            Alt + L
          </kbd>
          <span className={"text-xs " + muted}>{t("settings.hotkeyDesc")}</span>
        </div>
        <div className="flex flex-col gap-1">
          <span className="text-sm font-medium">{t("settings.showSavingsBox")}</span>
          <button
            type="button"
            role="switch"
            aria-checked={s.showSavingsBox}
            aria-label={t("settings.showSavingsBox")}
            onClick={() => s.setShowSavingsBox(!s.showSavingsBox)}
            // off: the muted tone, whose track stands out of the page in both themes
            className={
              "relative h-6 w-11 rounded-full transition-colors " +
              (s.showSavingsBox ? "bg-varn-accent" : "bg-varn-light-muted")
            }
          >
            <span
              className={
                "absolute top-0.5 h-5 w-5 rounded-full bg-white transition-all " +
                (s.showSavingsBox ? "left-[22px]" : "left-0.5")
              }
            />
          </button>
          <span className={"text-xs " + muted}>{t("settings.showSavingsBoxDesc")}</span>
        </div>
      </div>
    </section>
  );
}
