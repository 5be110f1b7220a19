// The built-in help articles and FAQ, in English and Norwegian, written into the local database
// once (see seedHelpContent). Bodies are plain text: line breaks show as written, and lists are
// written as "• " or "1. " lines.
import type { HelpCategoryId } from "../../i18n/dictionary";

interface ArticleText {
  title: string;
  body: string;
}

export interface BuiltInArticle {
  category: HelpCategoryId;
  sort: number;
  icon: string;
  en: ArticleText;
  nb: ArticleText;
}

interface FaqText {
  question: string;
  answer: string;
}

export interface BuiltInFaq {
  sort: number;
  en: FaqText;
  nb: FaqText;
}

export const HELP_ARTICLES: readonly BuiltInArticle[] = [
  {
    category: "getting-started",
    sort: 100,
    icon: "info",
    en: {
      title: "What is Vuro Zerore?",
      body: "Vuro Zerore is a desktop control panel for your AI traffic. Every message you send goes through ORVEK, the compression gateway, which makes the request smaller before it reaches the model and tells you what that saved.\n\nKey benefits:\n• Lower cost: compression typically removes 30 to 90 % of the tokens of a request.\n• Long conversations stay cheap: the context sent to the model stops growing turn by turn.\n• Memory across turns: the gateway recalls earlier parts of a conversation when they matter.\n• One place for many providers: the models of several AI providers behind one model selector.\n• Your data stays local: conversations, documents and analytics are kept in a database on this computer.",
    },
    nb: {
      title: "Hva er Vuro Zerore?",
      body: "Vuro Zerore er et kontrollpanel på skrivebordet for AI-trafikken din. Hver melding du sender, går gjennom ORVEK, komprimeringsgatewayen, som gjør forespørselen mindre før den når modellen og forteller deg hva det sparte.\n\nDe viktigste fordelene:\n• Lavere kostnad: komprimeringen fjerner vanligvis 30 til 90 % av tokenene i en forespørsel.\n• Lange samtaler forblir billige: konteksten som sendes til modellen, slutter å vokse runde for runde.\n• Minne på tvers av runder: gatewayen henter fram tidligere deler av en samtale når de betyr noe.\n• Ett sted for mange leverandører: modellene til flere AI-leverandører bak én modellvelger.\n• Dataene dine blir lokale: samtaler, dokumenter og analyser lagres i en database på denne maskinen.",
    },
  },
  {
    category: "getting-started",
    sort: 110,
    icon: "user",
    en: {
      title: "Signing in for the first time",
      body: "You sign in through your browser with your account on the maker's web site:\n1. Click Sign in with Tolmar.\n2. Your browser opens the maker's sign-in page.\n3. Sign in and approve access for Vuro Zerore.\n4. The browser hands you back to the app, which finishes the sign-in on its own.\n\nNo account yet? Create one on the maker's web site first; the sign-in page links to it.\n\nIf it does not work:\n• The browser does not come back to the app: the \"tolmar-vhx\" link handler is not registered on this computer. Reinstall the app, or register it for your desktop, and try again.\n• The sign-in page does not load: check your internet connection and that the maker's web site can be reached.\n• The app says the session expired: sign in again; an old browser tab may have held an outdated request.",
    },
    nb: {
      title: "Logge inn for første gang",
      body: 'Du logger inn gjennom nettleseren med kontoen din på produsentens nettsted:\n1. Klikk Logg inn med Tolmar.\n2. Nettleseren åpner innloggingssiden til produsenten.\n3. Logg inn og gi Vuro Zerore tilgang.\n4. Nettleseren sender deg tilbake til appen, som fullfører innloggingen selv.\n\nHar du ingen konto ennå? Opprett en på produsentens nettsted først; innloggingssiden lenker dit.\n\nHvis det ikke virker:\n• Nettleseren kommer ikke tilbake til appen: lenkebehandleren "tolmar-vhx" er ikke registrert på denne maskinen. Installer appen på nytt, eller registrer den for skrivebordet ditt, og prøv igjen.\n• Innloggingssiden lastes ikke: sjekk internettforbindelsen og at produsentens nettsted kan nås.\n• Appen sier at økten er utløpt: logg inn på nytt; en gammel nettleserfane kan ha holdt på en utdatert forespørsel.',
    },
  },
  {
    category: "getting-started",
    sort: 120,
    icon: "layout",
    en: {
      title: "Understanding the interface",
      body: "The main window has four areas:\n• Title bar: the menu, your balance, page help (F1), theme, language and the window buttons.\n• Sidebar: the way to every screen. It is 12 rem wide, or 3.5 rem with icons only when you collapse it.\n• Main content: the screen you have chosen, such as the chat, the analytics or the settings.\n• QuickChat: a small window of its own, opened with Alt+L, for a quick question without leaving what you are doing.",
    },
    nb: {
      title: "Forstå grensesnittet",
      body: "Hovedvinduet har fire områder:\n• Tittellinjen: menyen, saldoen, sidehjelp (F1), tema, språk og vindusknappene.\n• Sidepanelet: veien til alle skjermbildene. Det er 12 rem bredt, eller 3,5 rem med bare ikoner når du slår det sammen.\n• Hovedinnholdet: skjermbildet du har valgt, som chatten, analysen eller innstillingene.\n• QuickChat: et lite eget vindu, åpnet med Alt+L, for et raskt spørsmål uten å forlate det du holder på med.",
    },
  },
  {
    category: "chat",
    sort: 200,
    icon: "message-square",
    en: {
      title: "Sending messages",
      body: "Type your message and press Enter to send it; Shift+Enter starts a new line instead.\n\nThe message goes through the ORVEK gateway, which compresses the conversation and passes it to the model you chose. The answer streams in as it is written, and the stop button ends it early.\n\nThe savings ticker in the toolbar shows three figures for the conversation:\n• the tokens compression has saved,\n• what that saved in money,\n• the compression ratio of the requests.",
    },
    nb: {
      title: "Sende meldinger",
      body: "Skriv meldingen og trykk Enter for å sende den; Shift+Enter gir i stedet ny linje.\n\nMeldingen går gjennom ORVEK-gatewayen, som komprimerer samtalen og sender den videre til modellen du valgte. Svaret strømmer inn mens det skrives, og stoppknappen avslutter det tidlig.\n\nSparetelleren i verktøylinjen viser tre tall for samtalen:\n• tokenene komprimeringen har spart,\n• hva det har spart i penger,\n• komprimeringsgraden til forespørslene.",
    },
  },
  {
    category: "chat",
    sort: 210,
    icon: "zap",
    en: {
      title: "Quick Commands",
      body: "The lightning icon beside the input opens the command menu. A command puts a short instruction in front of your text; you can still edit it before sending. The commands are sent in English whatever language the app uses.\n\n• Brief answer: short and concise.\n• Detailed answer: a thorough explanation.\n• Bullet points: a structured list.\n• Code only: just the code, no explanation.\n• Explain simply: as for a beginner.\n• Translate to English, Translate to Norwegian.\n• Summarize: the key points only.\n• Fix grammar: correct spelling and grammar.",
    },
    nb: {
      title: "Hurtigkommandoer",
      body: "Lynikonet ved siden av feltet åpner kommandomenyen. En kommando setter en kort instruks foran teksten din; du kan fortsatt redigere den før du sender. Kommandoene sendes på engelsk uansett hvilket språk appen bruker.\n\n• Kort svar: kort og presist.\n• Detaljert svar: en grundig forklaring.\n• Punktliste: en strukturert liste.\n• Bare kode: bare koden, uten forklaring.\n• Forklar enkelt: som for en nybegynner.\n• Oversett til engelsk, Oversett til norsk.\n• Oppsummer: bare hovedpunktene.\n• Rett grammatikk: retter stavemåte og grammatikk.",
    },
  },
  {
    category: "chat",
    sort: 220,
    icon: "brain",
    en: {
      title: "Recall Badge and ORVEK memory",
      body: "ORVEK keeps a memory of each conversation. When an answer draws on something said many turns earlier, a recall badge appears under it with the number of memories used.\n\nClick the badge to see the details: which earlier turns were recalled, their scores, the keywords they matched on and a snippet of each source.\n\nThe memory graph shows the size of the context sent to the model per turn. Without compression it climbs with every message; with ORVEK it turns into a flat line, because the gateway sends what matters instead of the whole history.",
    },
    nb: {
      title: "Recall-badge og ORVEK-minne",
      body: "ORVEK holder et minne for hver samtale. Når et svar bygger på noe som ble sagt mange runder tidligere, vises et recall-merke under det med antall minner som ble brukt.\n\nKlikk på merket for å se detaljene: hvilke tidligere runder som ble hentet fram, poengene deres, nøkkelordene de traff på og et utdrag fra hver kilde.\n\nMinnegrafen viser størrelsen på konteksten som sendes til modellen per runde. Uten komprimering stiger den for hver melding; med ORVEK blir den en flat linje, fordi gatewayen sender det som betyr noe i stedet for hele historikken.",
    },
  },
  {
    category: "models",
    sort: 300,
    icon: "sliders-horizontal",
    en: {
      title: "Switching AI models",
      body: "The model selector above the input lists the models of the providers your account can use, with favourites and recently used models first.\n\nModels marked Recommended are a good balance of quality and price. A model shown greyed out needs something first, such as a provider key or more credit; the selector tells you what.\n\nThe choice is kept per conversation: each conversation remembers the model it last used, so switching in one does not change the others.",
    },
    nb: {
      title: "Bytte AI-modell",
      body: "Modellvelgeren over feltet viser modellene til leverandørene kontoen din kan bruke, med favoritter og nylig brukte modeller først.\n\nModeller merket Anbefalt gir en god balanse mellom kvalitet og pris. En modell som vises grå, trenger noe først, for eksempel en leverandørnøkkel eller mer kreditt; velgeren forteller deg hva.\n\nValget huskes per samtale: hver samtale husker modellen den sist brukte, så et bytte i én endrer ikke de andre.",
    },
  },
  {
    category: "models",
    sort: 310,
    icon: "key",
    en: {
      title: "Payment modes: Varn Credits vs Own Key",
      body: "There are two ways to pay for your messages:\n• Varn Credits: you buy credits from the maker and every message is paid from your balance. You need no provider keys. Buy credits in the app (Buy credits on the balance screen) or on the maker's web site.\n• Own Key: you store your own keys from the AI providers and pay the providers directly. ORVEK still compresses your requests unless you choose direct routing. Manage the keys under My API Keys and the provider pages in Settings.\n\nThe payment mode is shown under Settings > Billing.",
    },
    nb: {
      title: "Betalingsmoduser: Varn-kreditter vs Egen nøkkel",
      body: "Det er to måter å betale for meldingene dine på:\n• Varn-kreditter: du kjøper kreditter av produsenten, og hver melding betales fra saldoen. Du trenger ingen leverandørnøkler. Kjøp kreditter i appen (Kjøp kreditter på saldoskjermen) eller på produsentens nettsted.\n• Egen nøkkel: du lagrer dine egne nøkler fra AI-leverandørene og betaler leverandørene direkte. ORVEK komprimerer fortsatt forespørslene med mindre du velger direkte ruting. Nøklene styrer du under Mine API-nøkler og leverandørsidene i Innstillinger.\n\nBetalingsmodusen vises under Innstillinger > Fakturering.",
    },
  },
  {
    category: "savings",
    sort: 400,
    icon: "sliders-horizontal",
    en: {
      title: "Token Budget Slider",
      body: "The Token Budget slider tells ORVEK how to weigh saving against speed:\n1. Max compression: the strongest token savings, longer latency.\n2. Heavy compression: big savings, moderate latency.\n3. Balanced: the recommended default.\n4. Light compression: faster, smaller savings.\n5. Max performance: fastest, minimal compression.\n\nThe level goes with each message as the gateway's budget header, so you can change it between messages.",
    },
    nb: {
      title: "Token Budget-slider",
      body: "Token Budget-slideren forteller ORVEK hvordan sparing skal veies mot fart:\n1. Maks komprimering: størst tokenbesparelse, lengre ventetid.\n2. Kraftig komprimering: stor besparelse, moderat ventetid.\n3. Balansert: den anbefalte standarden.\n4. Lett komprimering: raskere, mindre besparelse.\n5. Maks ytelse: raskest, minimal komprimering.\n\nNivået følger hver melding som gatewayens budsjett-header, så du kan endre det mellom meldingene.",
    },
  },
  {
    category: "savings",
    sort: 410,
    icon: "zap",
    en: {
      title: "How ORVEK saves tokens",
      body: "ORVEK works on each request in four steps:\n1. It removes repetition and filler from the conversation.\n2. It condenses earlier turns into compact facts.\n3. It recalls only the parts of the history that matter for the new message.\n4. It routes the compact request to the model and returns the answer unchanged.\n\nTypical savings are 30 to 90 %, most in long conversations and with large documents.\n\nThe gateway reports its figures in headers of each answer (tokens before and after, the saving and the recall); the app reads them to fill the savings ticker, the analytics and the logs.",
    },
    nb: {
      title: "Hvordan ORVEK sparer tokens",
      body: "ORVEK behandler hver forespørsel i fire steg:\n1. Den fjerner gjentakelser og fyllord fra samtalen.\n2. Den fortetter tidligere runder til kompakte fakta.\n3. Den henter bare fram de delene av historikken som betyr noe for den nye meldingen.\n4. Den sender den kompakte forespørselen til modellen og leverer svaret uendret tilbake.\n\nVanlig besparelse er 30 til 90 %, mest i lange samtaler og med store dokumenter.\n\nGatewayen oppgir tallene sine i headere på hvert svar (tokens før og etter, besparelsen og recall); appen leser dem for å fylle sparetelleren, analysen og loggene.",
    },
  },
  {
    category: "knowledge-base",
    sort: 500,
    icon: "book-open",
    en: {
      title: "Uploading documents",
      body: "Add documents to the knowledge base to use them in the chat. Supported are text and Markdown files, CSV, JSON, source code and PDF; the text of a PDF is read out on this computer.\n\nDocuments stay local: they are kept in the database on this computer and are not sent anywhere until you pin one. Then its text goes with your messages as context.",
    },
    nb: {
      title: "Laste opp dokumenter",
      body: "Legg dokumenter i kunnskapsbasen for å bruke dem i chatten. Støttet er tekst- og Markdown-filer, CSV, JSON, kildekode og PDF; teksten i en PDF leses ut på denne maskinen.\n\nDokumentene blir lokale: de lagres i databasen på denne maskinen og sendes ingen steder før du fester ett. Da følger teksten meldingene dine som kontekst.",
    },
  },
  {
    category: "knowledge-base",
    sort: 510,
    icon: "pin",
    en: {
      title: "Pinning documents as context",
      body: "Pin a document when the AI should answer from it: a price list, a style guide, a contract you are working on. Pinned documents go with every message until you unpin them, and ORVEK compresses them like the rest of the conversation.\n\nKeep the pinned set small; every pinned document makes each request larger.\n\nYou can also add a web page by its address: Add URL fetches the page's text into the knowledge base, where you pin it like a file.",
    },
    nb: {
      title: "Feste dokumenter som kontekst",
      body: "Fest et dokument når AI-en skal svare ut fra det: en prisliste, en språkprofil, en kontrakt du arbeider med. Festede dokumenter følger hver melding til du løsner dem, og ORVEK komprimerer dem som resten av samtalen.\n\nHold antallet festede dokumenter lavt; hvert av dem gjør hver forespørsel større.\n\nDu kan også legge til en nettside etter adressen: Legg til URL henter sidens tekst inn i kunnskapsbasen, der du fester den som en fil.",
    },
  },
  {
    category: "lab",
    sort: 600,
    icon: "flask-conical",
    en: {
      title: "Scalability testing",
      body: "The scalability test in Varn Lab runs a long scripted conversation through the gateway and records the context size and response time of every turn. The chart shows whether the context levels off, which is what ORVEK promises.\n\nBefore you start:\n• You must be signed in, with credit or an own key for the model the test uses.\n• Tests that read data files need their folder set under Settings (Lab paths).\n\nA run uses real tokens, so it costs a little.",
    },
    nb: {
      title: "Skaleringstest",
      body: "Skaleringstesten i Varn Lab kjører en lang, forhåndsskrevet samtale gjennom gatewayen og registrerer kontekststørrelse og svartid for hver runde. Diagrammet viser om konteksten flater ut, som er det ORVEK lover.\n\nFør du starter:\n• Du må være logget inn, med kreditt eller egen nøkkel for modellen testen bruker.\n• Tester som leser datafiler, trenger mappen sin satt under Innstillinger (Lab-stier).\n\nEn kjøring bruker ekte tokens, så den koster litt.",
    },
  },
  {
    category: "lab",
    sort: 610,
    icon: "target",
    en: {
      title: "Recall accuracy testing",
      body: "The recall test plants facts early in a conversation and asks about them many turns later. It measures:\n• Recall rate: how many of the planted facts came back.\n• Precision: how many of the facts that came back were right.\n• Latency: how long the answers took.\n\nThe verdict compares the result with the test's pass threshold. Each run is stored, so you can follow the figures over time.",
    },
    nb: {
      title: "Recall-nøyaktighetstest",
      body: "Recall-testen planter fakta tidlig i en samtale og spør om dem mange runder senere. Den måler:\n• Recall-rate: hvor mange av de plantede faktaene som kom tilbake.\n• Presisjon: hvor mange av faktaene som kom tilbake, som var riktige.\n• Ventetid: hvor lang tid svarene tok.\n\nVurderingen sammenligner resultatet med testens terskel for bestått. Hver kjøring lagres, så du kan følge tallene over tid.",
    },
  },
  {
    category: "analytics",
    sort: 700,
    icon: "bar-chart-3",
    en: {
      title: "Understanding your analytics dashboard",
      body: "At the top, three cards: the tokens saved, the cost saved and the average compression.\n\nBelow them, three charts: savings per day, usage per model and compression per conversation.\n\nAll data is local: the figures are computed from the messages stored on this computer, so they show what you sent from here, also without a connection.\n\nTip: if the compression stays low while the answers are good, move the Token Budget slider to a lower level for more saving.",
    },
    nb: {
      title: "Forstå analysedashbordet",
      body: "Øverst tre kort: tokens spart, kostnad spart og gjennomsnittlig komprimering.\n\nUnder dem tre diagrammer: besparelse per dag, bruk per modell og komprimering per samtale.\n\nAlle data er lokale: tallene regnes ut fra meldingene som er lagret på denne maskinen, så de viser det du har sendt herfra, også uten tilkobling.\n\nTips: forblir komprimeringen lav mens svarene er gode, flytt Token Budget-slideren til et lavere nivå for mer sparing.",
    },
  },
  {
    category: "settings",
    sort: 800,
    icon: "settings",
    en: {
      title: "Account & API keys",
      body: "Settings has tabs for billing, appearance, models, profile, agent status and notifications. The menu and the sidebar open each of them.\n\nProvider keys: in Own Key mode, add your keys from the AI providers under My API Keys. They are kept in the system keyring, never in the database.\n\nEndpoints: the app uses two addresses. The gateway endpoint defaults to the ORVEK gateway's API host; the sign-in address defaults to the maker's web site. Change them only when your administrator tells you to; Reset to defaults puts both back.",
    },
    nb: {
      title: "Konto og API-nøkler",
      body: "Innstillinger har faner for fakturering, utseende, modeller, profil, agentstatus og varsler. Menyen og sidepanelet åpner hver av dem.\n\nLeverandørnøkler: i modusen Egen nøkkel legger du til nøklene fra AI-leverandørene under Mine API-nøkler. De oppbevares i systemets nøkkelring, aldri i databasen.\n\nEndepunkter: appen bruker to adresser. Gateway-endepunktet er som standard API-verten til ORVEK-gatewayen; innloggingsadressen er som standard produsentens nettsted. Endre dem bare når administratoren din ber om det; Tilbakestill setter begge tilbake.",
    },
  },
  {
    category: "settings",
    sort: 810,
    icon: "palette",
    en: {
      title: "Theme, language, and appearance",
      body: "Under Settings > Appearance:\n• Theme: dark or light. The sun and moon button in the title bar switches it too.\n• Language: English or Norwegian. The globe button in the title bar switches it too.\n• Display currency: follow the language, or always USD or NOK.\n\nChanges apply at once, without a restart, and are saved with your account.",
    },
    nb: {
      title: "Tema, språk og utseende",
      body: "Under Innstillinger > Utseende:\n• Tema: mørkt eller lyst. Sol- og måneknappen i tittellinjen bytter det også.\n• Språk: engelsk eller norsk. Globusknappen i tittellinjen bytter det også.\n• Visningsvaluta: følg språket, eller alltid USD eller NOK.\n\nEndringer gjelder med en gang, uten omstart, og lagres på kontoen din.",
    },
  },
  {
    category: "profile",
    sort: 900,
    icon: "user",
    en: {
      title: "Viewing your profile",
      body: "The profile shows your name, e-mail, payment mode, balance and agent status. It comes from your account on the maker's web API each time you open it; Refresh fetches it again.\n\nTo change your details, open the maker's dashboard with the link on the profile: it opens in your browser.",
    },
    nb: {
      title: "Se profilen din",
      body: "Profilen viser navn, e-post, betalingsmodus, saldo og agentstatus. Den hentes fra kontoen din i produsentens web-API hver gang du åpner den; Oppdater henter den på nytt.\n\nFor å endre opplysningene dine åpner du produsentens dashboard med lenken på profilen: den åpnes i nettleseren.",
    },
  },
  {
    category: "profile",
    sort: 910,
    icon: "log-out",
    en: {
      title: "Logging out",
      body: "Log out (the door icon in the title bar, or the button on the profile) ends your session on this computer. It removes your sign-in tokens and keys from the system keyring and clears the account figures the app held in memory.\n\nLocal data stays: conversations, documents and analytics remain in the database, and you see them again when you sign in with the same account.",
    },
    nb: {
      title: "Logge ut",
      body: "Logg ut (døra i tittellinjen, eller knappen på profilen) avslutter økten på denne maskinen. Den fjerner innloggingstokenene og nøklene fra systemets nøkkelring og tømmer kontotallene appen holdt i minnet.\n\nLokale data blir liggende: samtaler, dokumenter og analyser er fortsatt i databasen, og du ser dem igjen når du logger inn med samme konto.",
    },
  },
  {
    category: "quickchat",
    sort: 1000,
    icon: "zap",
    en: {
      title: "Using QuickChat (Alt+L)",
      body: "QuickChat is a small window for a quick question. Press Alt+L anywhere while Vuro Zerore is running to bring it up.\n\n1. Type your question and press Enter.\n2. The answer appears in the window.\n3. Press Esc or the close button to hide it again.\n4. Open in main window moves the conversation to the chat, where you can go on.\n\nAlt+L is a key grab of the X11 display. Under Wayland it works only while an X11 window has focus. If another program already holds Alt+L, Vuro Zerore cannot start: close that program or free the key there.",
    },
    nb: {
      title: "Bruke QuickChat (Alt+L)",
      body: "QuickChat er et lite vindu for et raskt spørsmål. Trykk Alt+L hvor som helst mens Vuro Zerore kjører for å få det fram.\n\n1. Skriv spørsmålet og trykk Enter.\n2. Svaret vises i vinduet.\n3. Trykk Esc eller lukkeknappen for å skjule det igjen.\n4. Åpne i hovedvinduet flytter samtalen til chatten, der du kan fortsette.\n\nAlt+L er et tastegrep på X11-skjermen. Under Wayland virker det bare mens et X11-vindu har fokus. Holder et annet program allerede Alt+L, kan ikke Vuro Zerore starte: lukk det programmet eller frigjør tasten der.",
    },
  },
  {
    category: "troubleshooting",
    sort: 1100,
    icon: "wifi-off",
    en: {
      title: "Connection issues",
      body: "When messages do not go through, check:\n1. Your internet connection: the title bar shows when the app is offline.\n2. That you are signed in: a session that has expired asks you to sign in again.\n3. Your balance or key: without credit or a valid own key the gateway refuses requests.\n4. The endpoints under Settings: a changed address can point to the wrong place. Reset to defaults if in doubt.\n\nCommon status codes:\n• 401: not signed in or the session expired. Sign in again.\n• 403: your account may not use this model or feature.\n• 429: too many requests. Wait the time the app shows, then try again.\n• 502: the gateway could not reach the provider. Try again shortly or pick another model.\n• 503: the service is temporarily unavailable. Try again in a few minutes.",
    },
    nb: {
      title: "Tilkoblingsproblemer",
      body: "Når meldinger ikke går gjennom, sjekk:\n1. Internettforbindelsen: tittellinjen viser når appen er frakoblet.\n2. At du er logget inn: en utløpt økt ber deg logge inn på nytt.\n3. Saldoen eller nøkkelen: uten kreditt eller en gyldig egen nøkkel avviser gatewayen forespørsler.\n4. Endepunktene under Innstillinger: en endret adresse kan peke feil. Tilbakestill hvis du er i tvil.\n\nVanlige statuskoder:\n• 401: ikke logget inn, eller økten er utløpt. Logg inn på nytt.\n• 403: kontoen din kan ikke bruke denne modellen eller funksjonen.\n• 429: for mange forespørsler. Vent den tiden appen viser, og prøv igjen.\n• 502: gatewayen nådde ikke leverandøren. Prøv igjen snart eller velg en annen modell.\n• 503: tjenesten er midlertidig utilgjengelig. Prøv igjen om noen minutter.",
    },
  },
  {
    category: "troubleshooting",
    sort: 1110,
    icon: "clock",
    en: {
      title: "Slow responses",
      body: "Answers take longer when:\n• The budget level is low: levels 1 and 2 compress hardest and take longer. Try 3 or 4.\n• Many documents are pinned: each one adds to every request. Unpin what you do not need.\n• The model is large: the biggest models think longest. A smaller one is often fast enough.\n• The network is slow: a weak connection delays every answer.",
    },
    nb: {
      title: "Trege svar",
      body: "Svarene tar lengre tid når:\n• Budsjettnivået er lavt: nivå 1 og 2 komprimerer hardest og tar lengre tid. Prøv 3 eller 4.\n• Mange dokumenter er festet: hvert av dem gjør hver forespørsel større. Løsne det du ikke trenger.\n• Modellen er stor: de største modellene tenker lengst. En mindre er ofte rask nok.\n• Nettet er tregt: en svak forbindelse forsinker hvert svar.",
    },
  },
  {
    category: "troubleshooting",
    sort: 1120,
    icon: "alert-triangle",
    en: {
      title: "Missing savings data",
      body: "The savings ticker and the analytics stay empty when:\n• You have not sent a message through the gateway yet.\n• Your requests go directly to the provider (direct routing): without the gateway there is no compression to count.\n• The gateway answered without its figure headers, for example after an error.\n\nThe analytics count only what is stored on this computer; messages sent from another computer do not show here.",
    },
    nb: {
      title: "Manglende sparedata",
      body: "Sparetelleren og analysen forblir tomme når:\n• Du ikke har sendt noen melding gjennom gatewayen ennå.\n• Forespørslene dine går direkte til leverandøren (direkte ruting): uten gatewayen er det ingen komprimering å telle.\n• Gatewayen svarte uten tall-headerne sine, for eksempel etter en feil.\n\nAnalysen teller bare det som er lagret på denne maskinen; meldinger sendt fra en annen maskin vises ikke her.",
    },
  },
  {
    category: "troubleshooting",
    sort: 1130,
    icon: "keyboard",
    en: {
      title: "QuickChat not appearing",
      body: "Alt+L only works while Vuro Zerore is running. If the program has ended, start it again; the key works from then on, also while the main window is hidden behind other windows.\n\nIf Alt+L still does nothing:\n• Under Wayland the key reaches the app only while an X11 window has focus. Click an X11 window first, such as the main window of Vuro Zerore.\n• Another program may hold Alt+L. Then Vuro Zerore cannot start at all; free the key in that program (or in your desktop's keyboard settings) and start again.",
    },
    nb: {
      title: "QuickChat vises ikke",
      body: "Alt+L virker bare mens Vuro Zerore kjører. Har programmet avsluttet, start det igjen; tasten virker fra da av, også mens hovedvinduet ligger bak andre vinduer.\n\nHvis Alt+L fortsatt ikke gjør noe:\n• Under Wayland når tasten appen bare mens et X11-vindu har fokus. Klikk på et X11-vindu først, for eksempel hovedvinduet til Vuro Zerore.\n• Et annet program kan holde Alt+L. Da kan ikke Vuro Zerore starte i det hele tatt; frigjør tasten i det programmet (eller i tastaturinnstillingene til skrivebordet) og start på nytt.",
    },
  },
];

export const HELP_FAQ: readonly BuiltInFaq[] = [
  {
    sort: 10,
    en: {
      question: "Is my data sent to Tolmar servers?",
      answer:
        "Your messages pass through the ORVEK gateway on their way to the model, so that it can compress them. In direct mode they go straight to the provider instead. Your conversations, analytics and documents are kept in the local database on this computer.",
    },
    nb: {
      question: "Sendes dataene mine til Tolmars servere?",
      answer:
        "Meldingene dine går gjennom ORVEK-gatewayen på vei til modellen, slik at den kan komprimere dem. I direktemodus går de i stedet rett til leverandøren. Samtalene, analysene og dokumentene dine lagres i den lokale databasen på denne maskinen.",
    },
  },
  {
    sort: 20,
    en: {
      question: "Can I use VHX without an internet connection?",
      answer:
        "No: every answer comes from a model on the network. Your local data stays readable offline, so you can look through old conversations, documents and analytics without a connection.",
    },
    nb: {
      question: "Kan jeg bruke VHX uten internettforbindelse?",
      answer:
        "Nei: hvert svar kommer fra en modell på nettet. De lokale dataene dine kan leses uten nett, så du kan se gjennom gamle samtaler, dokumenter og analyser uten tilkobling.",
    },
  },
  {
    sort: 30,
    en: {
      question: "How do I get more credits?",
      answer:
        "Click Buy credits on the balance screen (or in the title bar when your balance is low) to open the purchase dialog in the app; the payment itself is done on the maker's web site in your browser. You can also buy on the maker's web site directly, through the dashboard link on your profile.",
    },
    nb: {
      question: "Hvordan får jeg flere kreditter?",
      answer:
        "Klikk Kjøp kreditter på saldoskjermen (eller i tittellinjen når saldoen er lav) for å åpne kjøpsdialogen i appen; selve betalingen skjer på produsentens nettsted i nettleseren. Du kan også kjøpe direkte på produsentens nettsted, via dashboard-lenken på profilen din.",
    },
  },
  {
    sort: 40,
    en: {
      question: "What happens when I run out of credits?",
      answer:
        "Messages through the gateway stop until there is credit again. Buy credits, or switch to the Own Key payment mode and use your own provider keys.",
    },
    nb: {
      question: "Hva skjer når jeg går tom for kreditter?",
      answer:
        "Meldinger gjennom gatewayen stopper til det er kreditt igjen. Kjøp kreditter, eller gå over til betalingsmodusen Egen nøkkel og bruk dine egne leverandørnøkler.",
    },
  },
  {
    sort: 50,
    en: {
      question: "Are my API keys stored securely?",
      answer:
        'Yes. Keys and sign-in tokens are kept in the system keyring (the Secret Service, under the service "varn-halcor"). A value longer than 1,200 characters, such as a long sign-in token, is stored AES-GCM-encrypted in the app\'s web-view storage, with the encryption key held in the keyring. None of them are written to the database, which is not encrypted.',
    },
    nb: {
      question: "Lagres API-nøklene mine sikkert?",
      answer:
        'Ja. Nøkler og innloggingstokens oppbevares i systemets nøkkelring (Secret Service, under tjenesten "varn-halcor"). En verdi på over 1 200 tegn, for eksempel et langt innloggingstoken, lagres AES-GCM-kryptert i nettvisningens lagring i appen, med krypteringsnøkkelen i nøkkelringen. Ingen av dem skrives til databasen, som ikke er kryptert.',
    },
  },
  {
    sort: 60,
    en: {
      question: "Can I export my conversations?",
      answer:
        "Yes. File > Export, or Export in the chat sidebar's menu for a conversation, saves a conversation as a JSON file. All conversations are also in the local database file, $XDG_DATA_HOME/example.tolmar.vhx/vhx.db (usually ~/.local/share/example.tolmar.vhx/vhx.db), which you can back up while the app is closed.",
    },
    nb: {
      question: "Kan jeg eksportere samtalene mine?",
      answer:
        "Ja. Fil > Eksporter, eller Eksporter i menyen til en samtale i chat-sidepanelet, lagrer en samtale som en JSON-fil. Alle samtalene ligger også i den lokale databasefilen, $XDG_DATA_HOME/example.tolmar.vhx/vhx.db (vanligvis ~/.local/share/example.tolmar.vhx/vhx.db), som du kan ta sikkerhetskopi av mens appen er lukket.",
    },
  },
  {
    sort: 70,
    en: {
      question: "How do I update VHX to a new version?",
      answer:
        "When a new version is out, the app shows a banner. Install the new version the same way you installed this one, for example with your system's package manager. Your local data and settings are kept.",
    },
    nb: {
      question: "Hvordan oppdaterer jeg VHX til en ny versjon?",
      answer:
        "Når en ny versjon er ute, viser appen et banner. Installer den nye versjonen på samme måte som du installerte denne, for eksempel med pakkebehandleren til systemet. De lokale dataene og innstillingene dine beholdes.",
    },
  },
  {
    sort: 80,
    en: {
      question: "What is the difference between ORVEK and a regular API proxy?",
      answer:
        "A regular proxy forwards your request as it is. ORVEK compresses it before it reaches the model, keeps a memory of the conversation so that earlier turns can be recalled across many messages, and routes each request to the provider of the model you chose.",
    },
    nb: {
      question: "Hva er forskjellen på ORVEK og en vanlig API-proxy?",
      answer:
        "En vanlig proxy sender forespørselen videre slik den er. ORVEK komprimerer den før den når modellen, holder et minne av samtalen så tidligere runder kan hentes fram over mange meldinger, og ruter hver forespørsel til leverandøren av modellen du valgte.",
    },
  },
  {
    sort: 90,
    en: {
      question: "Can I use multiple AI providers at the same time?",
      answer:
        "Yes. The model is chosen per conversation, so one conversation can use one provider and the next another. In Own Key mode you can store keys for several providers at once.",
    },
    nb: {
      question: "Kan jeg bruke flere AI-leverandører samtidig?",
      answer:
        "Ja. Modellen velges per samtale, så én samtale kan bruke én leverandør og den neste en annen. I modusen Egen nøkkel kan du lagre nøkler for flere leverandører samtidig.",
    },
  },
  {
    sort: 100,
    en: {
      question: "Does VHX work on macOS or Linux?",
      answer:
        "This is the Linux build: it runs on the X11 desktop, or under Wayland through XWayland. There is no macOS version.",
    },
    nb: {
      question: "Virker VHX på macOS eller Linux?",
      answer:
        "Dette er Linux-utgaven: den kjører på X11-skrivebordet, eller under Wayland via XWayland. Det finnes ingen macOS-versjon.",
    },
  },
];
