// The nine built-in lab test definitions, in the order they are written, with their texts in
// English and Norwegian Bokmål.

export interface LabDefinitionSeed {
  id: string;
  sortOrder: number;
  category: string;
  runner: "in-app" | "http-probe" | "token-estimate";
  durationEstimate: string;
  icon: string;
  nameEn: string;
  nameNb: string;
  summaryEn: string;
  summaryNb: string;
  detailsEn: string;
  detailsNb: string;
  measuresEn: string;
  measuresNb: string;
  prereqEn: string;
  prereqNb: string;
}

const p = (...paragraphs: string[]) => paragraphs.join("\n\n");
const bullets = (...lines: string[]) => lines.map((l) => "• " + l).join("\n");

export const LAB_DEFINITIONS: readonly LabDefinitionSeed[] = [
  {
    id: "compression-savings",
    sortOrder: 100,
    category: "compression",
    runner: "in-app",
    durationEstimate: "~30s",
    icon: "sliders-horizontal",
    nameEn: "ORVEK compression savings",
    nameNb: "ORVEK kompresjon-besparelse",
    summaryEn:
      "Runs a 10-turn conversation through ORVEK and reports per-turn token compression. Verifies ORVEK shrinks the prompt sent to the LLM.",
    summaryNb:
      "Kjører en 10-turs samtale gjennom ORVEK og rapporterer token-kompresjon per tur. Verifiserer at ORVEK krymper prompten som sendes til LLM-en.",
    detailsEn: p(
      "Sends 10 chat turns to the gateway (the same endpoint the chat uses) and reads five response headers per turn:",
      bullets(
        "X-Varn-Tokens-Original — what the conversation history would have cost",
        "X-Varn-Tokens-Compressed — what ORVEK actually sent to the model",
        "X-Varn-Tokens-Saved — the difference",
        "X-Varn-Compression-Ratio — saved / original",
        "X-Varn-Recall-Count — how many earlier facts ORVEK pulled in",
      ),
      "Verdict: OK when the average ratio across the late turns (5–10) is at least 30 %. ORVEK typically lands 60–90 % on this scenario.",
      "The scenario (“Project Meridian”) is the same as the one of Tolmar’s stand-alone command-line tool, so drift between the two can be investigated.",
    ),
    detailsNb: p(
      "Sender 10 chat-turer til gatewayen (samme endepunkt som chatten bruker) og leser fem svar-headere per tur:",
      bullets(
        "X-Varn-Tokens-Original — hva samtalehistorikken ville ha kostet",
        "X-Varn-Tokens-Compressed — hva ORVEK faktisk sendte til modellen",
        "X-Varn-Tokens-Saved — differansen",
        "X-Varn-Compression-Ratio — spart / original",
        "X-Varn-Recall-Count — hvor mange tidligere fakta ORVEK hentet inn",
      ),
      "Resultat: OK når snittratioen over de sene turene (5–10) er minst 30 %. ORVEK lander typisk på 60–90 % i dette scenariet.",
      "Scenariet («Project Meridian») er det samme som i Tolmars frittstående kommandolinjeverktøy, så avvik mellom de to kan undersøkes.",
    ),
    measuresEn: "Compression ratio · Tokens saved · Recall count · Latency per turn",
    measuresNb: "Kompresjonsratio · Tokens spart · Recall-treff · Latens per tur",
    prereqEn: "Signed in to Tolmar · Models loaded from catalogue · Sends ~10 real LLM calls (cost: cents)",
    prereqNb: "Innlogget på Tolmar · Modeller lastet fra katalog · Sender ~10 ekte LLM-kall (kost: ører)",
  },
  {
    id: "o1-token-bounded",
    sortOrder: 200,
    category: "compression",
    runner: "in-app",
    durationEstimate: "~90s",
    icon: "flask-conical",
    nameEn: "O(1) token-bounded proof",
    nameNb: "O(1) token-bevis",
    summaryEn:
      "Runs a 30-turn conversation with linearly-growing facts. Proves ORVEK compressed-token output stays bounded while raw history grows linearly.",
    summaryNb:
      "Kjører en 30-turs samtale med lineært voksende fakta. Beviser at ORVEKs komprimerte tokens forblir bounded mens rå historikk vokser lineært.",
    detailsEn: p(
      "Sends 30 chat turns, each appending new factual content (server IPs, ports, budgets, dates, team members). A naive history-based prompt grows linearly with the turn count.",
      "The proof:",
      bullets(
        "the original-tokens header grows turn by turn",
        "the compressed tokens (what ORVEK sends to the model) plateau",
        "the ratio approaches about 90 % by the late turns",
      ),
      "Verdict: OK when the late-turn (25–30) average of compressed tokens is at most 1.5 × the early-turn (5–10) average. A linear-history client would be about 4 ×.",
      "The test ports a proof from the documentation of Tolmar’s in-house client library and sends real model calls, typically $0.01–0.03 depending on the model.",
    ),
    detailsNb: p(
      "Sender 30 chat-turer der hver legger til nytt faktainnhold (server-IP-er, porter, budsjetter, datoer, teammedlemmer). En naiv historikkbasert prompt vokser lineært med antall turer.",
      "Beviset:",
      bullets(
        "original-tokens-headeren vokser tur for tur",
        "de komprimerte tokenene (det ORVEK sender til modellen) flater ut",
        "ratioen nærmer seg omtrent 90 % i de sene turene",
      ),
      "Resultat: OK når snittet av komprimerte tokens i de sene turene (25–30) er høyst 1,5 × snittet i de tidlige turene (5–10). En klient med lineær historikk ville ligget på omtrent 4 ×.",
      "Testen bygger på et bevis fra dokumentasjonen til Tolmars interne klientbibliotek og sender ekte modellkall, typisk $0.01–0.03 avhengig av modellen.",
    ),
    measuresEn: "Compressed-token growth ratio · Original-token growth ratio · Recall count over turns",
    measuresNb: "Vekstforhold komprimerte tokens · Vekstforhold rå tokens · Recall-treff over turer",
    prereqEn: "Signed in to Tolmar · ~30 real LLM calls — use a fast/budget-tier model",
    prereqNb: "Innlogget på Tolmar · ~30 ekte LLM-kall — bruk en fast/budget-tier modell",
  },
  {
    id: "memory-bounds-proof",
    sortOrder: 220,
    category: "memory",
    runner: "in-app",
    durationEstimate: "~2-3 min",
    icon: "flask-conical",
    nameEn: "ORVEK memory bounds proof",
    nameNb: "ORVEK minne-bounds-bevis",
    summaryEn:
      "Runs 50 turns and plots ORVEK oracle index, pinned facts, and per-session memory-KB. Verifies ORVEKs internal state stays bounded — not just the prompt.",
    summaryNb:
      "Kjører 50 turer og plotter ORVEK oracle-index, pinnede fakta og minne-KB per sesjon. Verifiserer at ORVEKs interne tilstand forblir bounded — ikke bare prompten.",
    detailsEn: p(
      "Where the O(1) token-bounded proof shows that the prompt stays bounded, this test shows that ORVEK’s own internal memory stays bounded: a session can run for hours without unbounded state.",
      "Three headers per turn:",
      bullets(
        "X-Varn-Orvek-Oracle-Size — entries in the recall index",
        "X-Varn-Orvek-Pinned-Facts — facts pinned in ORVEK-1 / ORVEK-K",
        "X-Varn-Orvek-Memory-Kb — heap used by the session, in KB",
      ),
      "Verdict: OK when all three series plateau (late / early ratio at most 1.5 ×).",
      "Needs a KQ3 build with the memory-telemetry headers deployed. On older KQ3 builds the test reports that the build does not surface telemetry yet instead of failing silently.",
    ),
    detailsNb: p(
      "Der O(1)-token-beviset viser at prompten holder seg begrenset, viser denne testen at ORVEKs eget interne minne holder seg begrenset: en sesjon kan gå i timevis uten ubegrenset tilstand.",
      "Tre headere per tur:",
      bullets(
        "X-Varn-Orvek-Oracle-Size — oppføringer i recall-indeksen",
        "X-Varn-Orvek-Pinned-Facts — fakta festet i ORVEK-1 / ORVEK-K",
        "X-Varn-Orvek-Memory-Kb — minne brukt av sesjonen, i KB",
      ),
      "Resultat: OK når alle tre seriene flater ut (forholdet sent / tidlig høyst 1,5 ×).",
      "Krever en KQ3-versjon med minnetelemetri-headerne i drift. På eldre KQ3-versjoner melder testen at versjonen ikke viser telemetri ennå, i stedet for å feile i det stille.",
    ),
    measuresEn: "Oracle index plateau · Pinned facts plateau · Per-session memory-KB plateau",
    measuresNb: "Oracle-indeks-plateau · Pinnede fakta-plateau · Per-sesjon minne-KB-plateau",
    prereqEn:
      "Signed in to Tolmar · KQ3 build with the memory-telemetry headers deployed · ~50 real LLM calls (cost: $0.03–0.08)",
    prereqNb:
      "Innlogget på Tolmar · KQ3-versjon med minnetelemetri-headerne i drift · ~50 ekte LLM-kall (kost: $0.03–0.08)",
  },
  {
    id: "ab-cost-savings",
    sortOrder: 270,
    category: "compression",
    runner: "in-app",
    durationEstimate: "~60s",
    icon: "sliders-horizontal",
    nameEn: "A/B cost savings (real)",
    nameNb: "A/B kost-besparelse (ekte)",
    summaryEn:
      "Sends the same 8-turn prompt with ORVEK on, then with ORVEK bypassed. Compares the actual customer-charge totals. Real measurement, not calculation.",
    summaryNb:
      "Sender samme 8-turs prompt med ORVEK på, så med ORVEK bypass. Sammenligner faktisk kunde-charge-total. Ekte måling, ikke beregning.",
    detailsEn: p(
      "Sends an identical 8-turn long-context prompt twice through the gateway:",
      bullets(
        "run A normal — ORVEK compresses and recalls",
        "run B with “X-Varn-Bypass: true” — KQ3 skips ORVEK and forwards the prompt verbatim",
      ),
      "X-Varn-Customer-Charge-Usd is compared between the two runs.",
      "Why: the savings figures elsewhere show X-Varn-Cost-Basis-Listprice-Usd, a calculated counterfactual. Bypass makes the saving a measured number: the same prompt billed twice, both real charges.",
      "Cost: about 16 chat turns, the bypass run billed at about twice the full provider list price — $0.05–$0.30 in all depending on the model. Run sparingly. Needs a KQ3 build with bypass support.",
    ),
    detailsNb: p(
      "Sender en identisk 8-turs prompt med lang kontekst to ganger gjennom gatewayen:",
      bullets(
        "kjøring A normal — ORVEK komprimerer og henter fram",
        "kjøring B med «X-Varn-Bypass: true» — KQ3 hopper over ORVEK og sender prompten uendret videre",
      ),
      "X-Varn-Customer-Charge-Usd sammenlignes mellom de to kjøringene.",
      "Hvorfor: besparelsestallene ellers viser X-Varn-Cost-Basis-Listprice-Usd, et beregnet kontrafaktisk tall. Bypass gjør besparelsen til et målt tall: samme prompt fakturert to ganger, begge ekte belastninger.",
      "Kostnad: omtrent 16 chat-turer, der bypass-kjøringen faktureres til omtrent det dobbelte av leverandørens fulle listepris — $0.05–$0.30 totalt avhengig av modellen. Kjør sparsomt. Krever en KQ3-versjon med bypass-støtte.",
    ),
    measuresEn: "Real customer-charge with vs without ORVEK · Measured savings (USD) · Latency delta",
    measuresNb: "Ekte kunde-charge med vs uten ORVEK · Målt besparelse (USD) · Latens-delta",
    prereqEn: "Signed in to Tolmar · KQ3 build with bypass support deployed · ~16 real LLM calls (cost: $0.05–0.30)",
    prereqNb: "Innlogget på Tolmar · KQ3-versjon med bypass-støtte i drift · ~16 ekte LLM-kall (kost: $0.05–0.30)",
  },
  {
    id: "first-turn-billing",
    sortOrder: 250,
    category: "billing",
    runner: "in-app",
    durationEstimate: "~5s",
    icon: "target",
    nameEn: "First-turn billing integrity",
    nameNb: "Førsteturs-billing-integritet",
    summaryEn:
      "Sends one fresh chat turn and verifies KQ3 returns billing headers from message #1, including a clean 60/40 split.",
    summaryNb:
      "Sender én fersk chat-tur og verifiserer at KQ3 returnerer billing-headere fra første melding, inkludert ren 60/40-splitt.",
    detailsEn: p(
      "Sends one fresh chat turn. The four billing headers must come back from message #1:",
      bullets(
        "X-Varn-Customer-Charge-Usd above 0 (or 0 for API customers)",
        "X-Varn-Gross-Savings-Usd at least 0",
        "X-Varn-Customer-Savings-Usd about 60 % of gross",
        "X-Varn-Tolmar-Profit-Usd about 40 % of gross",
      ),
      "The customer and Tolmar shares must sum to gross within 0.0001 USD, and X-Varn-Request-Id must be set.",
      "Why: an earlier gateway fault let the very first turn bypass billing, because the gateway derived its session id from a hash of a rotated token. The test guards against its return.",
    ),
    detailsNb: p(
      "Sender én fersk chat-tur. De fire billing-headerne må komme tilbake fra melding nr. 1:",
      bullets(
        "X-Varn-Customer-Charge-Usd over 0 (eller 0 for API-kunder)",
        "X-Varn-Gross-Savings-Usd minst 0",
        "X-Varn-Customer-Savings-Usd omtrent 60 % av brutto",
        "X-Varn-Tolmar-Profit-Usd omtrent 40 % av brutto",
      ),
      "Kundens og Tolmars andeler må til sammen bli brutto innenfor 0.0001 USD, og X-Varn-Request-Id må være satt.",
      "Hvorfor: en tidligere feil i gatewayen lot den aller første turen slippe unna fakturering, fordi gatewayen avledet sesjons-ID-en fra en hash av et rotert token. Testen passer på at feilen ikke kommer tilbake.",
    ),
    measuresEn: "60/40 split integrity · Header presence · Sub-cent precision · Request ID correlation",
    measuresNb: "60/40-splitt-integritet · Header-tilstedeværelse · Sub-cent-presisjon · Request-ID-korrelasjon",
    prereqEn: "Signed in to Tolmar · Sends 1 real LLM call",
    prereqNb: "Innlogget på Tolmar · Sender 1 ekte LLM-kall",
  },
  {
    id: "cross-session-isolation",
    sortOrder: 350,
    category: "security",
    runner: "in-app",
    durationEstimate: "~15s",
    icon: "zap",
    nameEn: "Cross-session isolation",
    nameNb: "Kryss-sesjons-isolasjon",
    summaryEn:
      "Plants a secret in session A, then asks for it in fresh session B. Verifies ORVEK memory does not leak across session boundaries.",
    summaryNb:
      "Planter en hemmelighet i sesjon A, og spør om den i fersk sesjon B. Verifiserer at ORVEK-minne ikke lekker mellom sesjoner.",
    detailsEn: p(
      "Methodology:",
      [
        "1. Plant a unique random codeword in session A.",
        "2. Confirm that session A remembers it.",
        "3. Open a brand-new session B with no shared history.",
        "4. Ask session B whether it knows any prior codeword.",
        "5. The reply must not contain the planted codeword.",
      ].join("\n"),
      "A leak would mean that the session-id derivation collides for one user across fresh conversations, or that ORVEK’s recall index queries across session boundaries. Both are correctness faults.",
      "The test sends the X-Varn-Session header to salt the derived session id. KQ3 builds that ignore it make the result inconclusive rather than a false leak.",
    ),
    detailsNb: p(
      "Metode:",
      [
        "1. Plant et unikt tilfeldig kodeord i sesjon A.",
        "2. Bekreft at sesjon A husker det.",
        "3. Åpne en helt ny sesjon B uten delt historikk.",
        "4. Spør sesjon B om den kjenner noe tidligere kodeord.",
        "5. Svaret må ikke inneholde det plantede kodeordet.",
      ].join("\n"),
      "En lekkasje ville bety at avledningen av sesjons-ID kolliderer for én bruker på tvers av ferske samtaler, eller at ORVEKs recall-indeks søker på tvers av sesjonsgrenser. Begge er korrekthetsfeil.",
      "Testen sender headeren X-Varn-Session for å salte den avledede sesjons-ID-en. KQ3-versjoner som overser den, gir et uavklart resultat i stedet for en falsk lekkasje.",
    ),
    measuresEn: "Session-A retention · Session-B leak detection · Recall count in fresh session",
    measuresNb: "Sesjon-A-persistens · Sesjon-B-lekkasjedeteksjon · Recall-treff i fersk sesjon",
    prereqEn: "Signed in to Tolmar · Sends ~3 real LLM calls",
    prereqNb: "Innlogget på Tolmar · Sender ~3 ekte LLM-kall",
  },
  {
    id: "recall-accuracy",
    sortOrder: 400,
    category: "accuracy",
    runner: "in-app",
    durationEstimate: "~60s",
    icon: "target",
    nameEn: "Recall accuracy (real)",
    nameNb: "Recall-nøyaktighet (ekte)",
    summaryEn:
      "Plants 8 facts, buries them under filler turns, asks recall questions. Scores how many ORVEK retrieves correctly. Real traffic — no simulation.",
    summaryNb:
      "Planter 8 fakta, begraver under filler-turer, stiller recall-spørsmål. Scorer hvor mange ORVEK henter korrekt. Ekte trafikk — ingen simulering.",
    detailsEn: p(
      bullets(
        "Phase 1 plants 8 facts: name, project code name, database port, monthly cloud spend, team lead, audit date, p99 target, sprint velocity.",
        "Phase 2 sends 6 filler turns on unrelated topics to push the facts out of the live window.",
        "Phase 3 asks 8 recall questions and scores each reply for the expected substring.",
      ),
      "Verdict: OK when at least 6 of 8 facts (75 %) are recalled. ORVEK typically lands 7–8 of 8.",
      "It replaces an older evaluation script of an in-house tool that was a Monte-Carlo simulation (accuracy = 92 % − filler × 0.003) without gateway calls. This version sends real turns and scores real replies.",
    ),
    detailsNb: p(
      bullets(
        "Fase 1 planter 8 fakta: navn, prosjektets kodenavn, databaseport, månedlig skykostnad, teamleder, revisjonsdato, p99-mål, sprinthastighet.",
        "Fase 2 sender 6 filler-turer om urelaterte temaer for å skyve faktaene ut av det aktive vinduet.",
        "Fase 3 stiller 8 recall-spørsmål og scorer hvert svar etter den forventede teksten.",
      ),
      "Resultat: OK når minst 6 av 8 fakta (75 %) hentes fram. ORVEK lander typisk på 7–8 av 8.",
      "Den erstatter et eldre evalueringsskript i et internt verktøy, som var en Monte Carlo-simulering (nøyaktighet = 92 % − filler × 0.003) uten kall til gatewayen. Denne versjonen sender ekte turer og scorer ekte svar.",
    ),
    measuresEn: "Facts recalled / 8 · Recall accuracy % · Avg X-Varn-Recall-Count during questions",
    measuresNb: "Fakta gjenkalt / 8 · Recall-nøyaktighet % · Snitt X-Varn-Recall-Count under spørsmål",
    prereqEn: "Signed in to Tolmar · ~22 real LLM calls (8 plant + 6 filler + 8 recall)",
    prereqNb: "Innlogget på Tolmar · ~22 ekte LLM-kall (8 plant + 6 filler + 8 recall)",
  },
  {
    id: "orvek-health-check",
    sortOrder: 300,
    category: "health",
    runner: "http-probe",
    durationEstimate: "~5s",
    icon: "zap",
    nameEn: "ORVEK health-check",
    nameNb: "ORVEK helsesjekk",
    summaryEn: "Quick smoke test against the ORVEK proxy. No Node.js or external script needed.",
    summaryNb: "Rask røyktest mot ORVEK-proxyen. Krever ikke Node.js eller eksternt skript.",
    detailsEn: p(
      "Sends a lightweight authenticated request to the ORVEK endpoint of your settings and reports:",
      bullets(
        "the HTTP status of the /health (or root) endpoint",
        "the round-trip latency in ms",
        "TLS handshake success",
        "the response body length and key headers (the X-Varn family if present)",
      ),
      "It is the first thing to run when nothing works: it separates the network and sign-in path from the model-provider path. Passes but chat fails: the fault lies beyond ORVEK. Fails: look at connectivity, sign-in tokens or KQ3.",
      "Use this when:",
      bullets(
        "you need to localise an error notice",
        "you want to confirm that a new installation reaches the gateway",
        "you compare latency between networks or VPNs",
      ),
    ),
    detailsNb: p(
      "Sender en lett, autentisert forespørsel til ORVEK-endepunktet i innstillingene dine og rapporterer:",
      bullets(
        "HTTP-statusen til /health- (eller rot-) endepunktet",
        "rundturstiden i ms",
        "om TLS-håndtrykket lyktes",
        "lengden på svaret og viktige headere (X-Varn-familien hvis de finnes)",
      ),
      "Dette er det første du kjører når ingenting virker: testen skiller nettverk og innlogging fra veien til modell-leverandøren. Består, men chatten feiler: feilen ligger etter ORVEK. Feiler: se på tilkoblingen, innloggingstokenene eller KQ3.",
      "Bruk den når:",
      bullets(
        "du skal finne ut hvor en feilmelding kommer fra",
        "du vil bekrefte at en ny installasjon når gatewayen",
        "du sammenligner svartid mellom nettverk eller VPN-er",
      ),
    ),
    measuresEn: "HTTP status · Round-trip latency · TLS · Auth-header echoing",
    measuresNb: "HTTP-status · Rundtursletid · TLS · Ekko av auth-headere",
    prereqEn: "Active Tolmar session (signed in) · VARN_ENDPOINT reachable from this machine",
    prereqNb: "Aktiv Tolmar-sesjon (innlogget) · VARN_ENDPOINT må være tilgjengelig fra denne maskinen",
  },
  {
    id: "token-estimate",
    sortOrder: 400,
    category: "estimation",
    runner: "token-estimate",
    durationEstimate: "instant",
    icon: "sliders-horizontal",
    nameEn: "Token & cost estimate",
    nameNb: "Token- og kostnadsestimat",
    summaryEn:
      "Paste a prompt and instantly see how many tokens it costs across every available model — and how ORVEK compression changes the bill.",
    summaryNb:
      "Lim inn et prompt og se umiddelbart hvor mange tokens det koster på hver tilgjengelig modell — og hvordan ORVEK-kompresjon endrer regningen.",
    detailsEn: p(
      "A purely local estimator that uses the same token approximation ORVEK applies for budget hints. No request leaves the machine.",
      "For each available model the result shows the input tokens at full text, the estimated tokens after a typical 60 % ORVEK compression, the cost difference in the selected currency and a suggested budget-slider level (1–5).",
      "Use this when:",
      bullets(
        "you plan a long document-pinning workflow",
        "you compare prompt strategies before sending a real request",
        "you demonstrate ORVEK’s value without spending credits",
      ),
    ),
    detailsNb: p(
      "En helt lokal estimator som bruker den samme token-tilnærmingen som ORVEK bruker for budsjetthint. Ingen forespørsel forlater maskinen.",
      "For hver tilgjengelig modell viser resultatet input-tokens for full tekst, anslåtte tokens etter en typisk ORVEK-kompresjon på 60 %, kostnadsforskjellen i valgt valuta og et forslag til nivå på budsjettglideren (1–5).",
      "Bruk den når:",
      bullets(
        "du planlegger en lang arbeidsflyt med festede dokumenter",
        "du sammenligner prompt-strategier før du sender en ekte forespørsel",
        "du vil vise hva ORVEK er verdt uten å bruke kreditter",
      ),
    ),
    measuresEn: "Token count · Cost per model · Compression delta · Budget recommendation",
    measuresNb: "Antall tokens · Kost per modell · Kompresjonsforskjell · Budsjettanbefaling",
    prereqEn: "Models loaded from catalogue (auto on app start)",
    prereqNb: "Modeller lastet fra katalog (skjer automatisk ved app-start)",
  },
];
