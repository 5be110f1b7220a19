// The page help of every screen of the main window, in English and Norwegian. Each record's two
// blocks have the same number of sections, tips and shortcuts; related routes are shared.
import type { PageHelpRecord } from "../pageHelp";

export const PAGE_HELP_RECORDS: readonly PageHelpRecord[] = [
  {
    route: "/chat",
    icon: "message-square",
    related: ["/knowledge", "/credit-balance", "/settings"],
    en: {
      title: "Chat — your main workspace",
      intro:
        "Talk to the AI models of your account. Every message goes through the ORVEK gateway, which compresses the conversation before it reaches the model and shows you what that saved.",
      sections: [
        {
          heading: "Send a message",
          body: "Write in the box at the bottom and press Enter to send. Shift+Enter starts a new line without sending.\nWhile an answer is being written, the stop button ends it; what has arrived so far is kept.\nYou can attach text files and PDFs with the paperclip, or drop them onto the chat.",
        },
        {
          heading: "Switch models",
          body: "The model selector above the input lists the models your account may use, grouped into favourites, recent and all.\n• Models marked Recommended are a good first choice.\n• A model that needs a key or more credit is shown greyed out, with the reason.\n• The choice is kept for each conversation.",
        },
        {
          heading: "Token Budget slider",
          body: "The slider beside the input sets how hard ORVEK compresses, from 1 (maximum saving) to 5 (maximum performance). Level 3 is the balanced default and suits most work.",
        },
        {
          heading: "Quick commands",
          body: "The lightning button opens the command menu. A command puts a short instruction in front of your text, for example Brief answer, Bullet points, Code only, Summarize or Translate to Norwegian. Edit the text afterwards as you like.",
        },
        {
          heading: "Savings ticker and memory graph",
          body: "The strip in the toolbar adds up the tokens and the money that compression has saved in this conversation.\nThe memory graph shows how large the context sent to the model is, turn by turn. With ORVEK the line flattens out: a long conversation does not cost more and more per message.",
        },
        {
          heading: "Recall badge",
          body: "When the gateway brings back something from earlier in the conversation, a recall badge appears under the answer. Click it to see which earlier turns were used, their scores and the words they matched on.",
        },
      ],
      shortcuts: [
        { keys: "Ctrl+N", description: "New conversation" },
        { keys: "Enter", description: "Send message" },
        { keys: "Shift+Enter", description: "New line without sending" },
        { keys: "Esc", description: "Close open menus" },
        { keys: "Alt+L", description: "Open QuickChat overlay" },
        { keys: "F1", description: "Help for this page" },
      ],
    },
    nb: {
      title: "Chat — hovedarbeidsflaten",
      intro:
        "Snakk med AI-modellene på kontoen din. Hver melding går gjennom ORVEK-gatewayen, som komprimerer samtalen før den når modellen og viser deg hva det sparte.",
      sections: [
        {
          heading: "Send en melding",
          body: "Skriv i feltet nederst og trykk Enter for å sende. Shift+Enter gir ny linje uten å sende.\nMens et svar skrives, avslutter stoppknappen det; det som er kommet så langt, beholdes.\nDu kan legge ved tekstfiler og PDF-er med bindersen, eller slippe dem på chatten.",
        },
        {
          heading: "Bytt modell",
          body: "Modellvelgeren over feltet viser modellene kontoen din kan bruke, delt i favoritter, nylig brukte og alle.\n• Modeller merket Anbefalt er et godt førstevalg.\n• En modell som trenger en nøkkel eller mer kreditt, vises grå, med årsaken.\n• Valget huskes for hver samtale.",
        },
        {
          heading: "Token Budget-slider",
          body: "Slideren ved siden av feltet bestemmer hvor hardt ORVEK komprimerer, fra 1 (størst besparelse) til 5 (best ytelse). Nivå 3 er den balanserte standarden og passer til det meste.",
        },
        {
          heading: "Hurtigkommandoer",
          body: "Lynknappen åpner kommandomenyen. En kommando setter en kort instruks foran teksten din, for eksempel kort svar, punktliste, bare kode, oppsummering eller oversettelse til norsk. Rediger teksten etterpå som du vil.",
        },
        {
          heading: "Sparetelleren og minnegrafen",
          body: "Stripen i verktøylinjen summerer tokens og penger som komprimeringen har spart i denne samtalen.\nMinnegrafen viser hvor stor konteksten som sendes til modellen er, runde for runde. Med ORVEK flater linjen ut: en lang samtale koster ikke mer og mer per melding.",
        },
        {
          heading: "Recall-badge",
          body: "Når gatewayen henter fram noe fra tidligere i samtalen, vises et recall-merke under svaret. Klikk på det for å se hvilke tidligere runder som ble brukt, poengene deres og ordene de traff på.",
        },
      ],
      shortcuts: [
        { keys: "Ctrl+N", description: "Ny samtale" },
        { keys: "Enter", description: "Send melding" },
        { keys: "Shift+Enter", description: "Ny linje uten å sende" },
        { keys: "Esc", description: "Lukk åpne menyer" },
        { keys: "Alt+L", description: "Åpne QuickChat-vinduet" },
        { keys: "F1", description: "Hjelp for denne siden" },
      ],
    },
  },
  {
    route: "/dashboard",
    icon: "layout-dashboard",
    related: ["/credit-balance", "/analytics", "/profile"],
    en: {
      title: "Dashboard",
      intro:
        "A one-page overview of your account: what you have left, what you have used this month and where to go next.",
      sections: [
        {
          heading: "Balance card",
          body: "Shows your Varn credit balance as the maker's web API reports it, in your display currency. Open it to buy credits or see the movements behind the figure.",
        },
        {
          heading: "Usage this month",
          body: "Tokens sent, tokens saved by ORVEK and what the month has cost so far, counted from the conversations stored on this computer.",
        },
        {
          heading: "Shortcuts",
          body: "• Start a new chat\n• Open the analytics\n• Buy credits\n• Open your profile",
        },
      ],
    },
    nb: {
      title: "Dashboard",
      intro:
        "En oversikt over kontoen din på én side: hva du har igjen, hva du har brukt denne måneden og hvor du kan gå videre.",
      sections: [
        {
          heading: "Saldokort",
          body: "Viser saldoen av Varn-kreditter slik produsentens web-API oppgir den, i visningsvalutaen din. Åpne kortet for å kjøpe kreditter eller se bevegelsene bak tallet.",
        },
        {
          heading: "Forbruk denne måneden",
          body: "Tokens sendt, tokens spart av ORVEK og hva måneden har kostet så langt, regnet ut fra samtalene som er lagret på denne maskinen.",
        },
        {
          heading: "Snarveier",
          body: "• Start en ny chat\n• Åpne analysen\n• Kjøp kreditter\n• Åpne profilen din",
        },
      ],
    },
  },
  {
    route: "/credit-balance",
    icon: "wallet",
    related: ["/dashboard", "/profile"],
    en: {
      title: "Balance and buying credits",
      intro: "Your Varn credits: how much you have, how to buy more and what happens when they run low.",
      sections: [
        {
          heading: "Balance types",
          body: "• Purchased credit: what you have paid for. It can be refunded.\n• Bonus credit: given with purchases and campaigns. It is used first and cannot be refunded.\nThe total is what your messages draw from.",
        },
        {
          heading: "Buy credits",
          body: "Buy credits opens the purchase dialog in the app. Choose an amount, and the payment page of the maker's web site opens in your browser. The new balance shows here when the payment is through.",
        },
        {
          heading: "Refunds",
          body: "Unused purchased credit can be refunded from this page. The request goes to the maker, and the amount is taken off your balance once it is approved.",
        },
        {
          heading: "Low balance",
          body: "When the balance falls below your warning level, a notice appears in the app. At zero, messages through the gateway stop until you buy more or switch to your own provider keys.",
        },
      ],
      tips: [
        "Automatic top-up is switched on and off with the card on this page (or under Settings > Billing); it buys credits when your balance falls below the trigger amount.",
        "Payment dialogs show amounts in USD only, whatever display currency you have chosen.",
      ],
    },
    nb: {
      title: "Saldo og kjøp av kreditter",
      intro: "Varn-kredittene dine: hvor mye du har, hvordan du kjøper mer og hva som skjer når de går mot slutten.",
      sections: [
        {
          heading: "Saldotyper",
          body: "• Kjøpt kreditt: det du har betalt for. Det kan refunderes.\n• Bonuskreditt: gitt ved kjøp og kampanjer. Brukes først og kan ikke refunderes.\nSummen er det meldingene dine trekker fra.",
        },
        {
          heading: "Kjøp kreditter",
          body: "Kjøp kreditter åpner kjøpsdialogen i appen. Velg et beløp, så åpnes betalingssiden på produsentens nettsted i nettleseren. Den nye saldoen vises her når betalingen er gjennomført.",
        },
        {
          heading: "Refusjon",
          body: "Ubrukt kjøpt kreditt kan refunderes fra denne siden. Forespørselen går til produsenten, og beløpet trekkes fra saldoen når den er godkjent.",
        },
        {
          heading: "Lav saldo",
          body: "Når saldoen faller under varslingsnivået ditt, vises et varsel i appen. Ved null stopper meldinger gjennom gatewayen til du kjøper mer eller går over til egne leverandørnøkler.",
        },
      ],
      tips: [
        "Automatisk påfylling slås av og på med kortet på denne siden (eller under Innstillinger > Fakturering); den kjøper kreditter når saldoen faller under utløserbeløpet.",
        "Betalingsdialogene viser beløp bare i USD, uansett hvilken visningsvaluta du har valgt.",
      ],
    },
  },
  {
    route: "/profile",
    icon: "user",
    related: ["/credit-balance", "/dashboard"],
    en: {
      title: "Profile and account",
      intro: "Who you are signed in as, and the account details the maker's web API holds for you.",
      sections: [
        {
          heading: "What's shown",
          body: "Your name and e-mail, the payment mode, your balance and the agent status of the account. The figures come live from the maker's web API; nothing here is typed in locally.",
        },
        {
          heading: "Refresh",
          body: "Refresh fetches the profile again. Use it after you have changed something on the web site, for example after a purchase.",
        },
        {
          heading: "Opening the maker's web site",
          body: "The dashboard link opens your account on the maker's web site in the browser. Change your name, password and payment details there.",
        },
        {
          heading: "Log out",
          body: "Log out ends the session on this computer and removes your tokens from the system keyring. Conversations and other local data stay in the database.",
        },
      ],
    },
    nb: {
      title: "Profil og konto",
      intro: "Hvem du er logget inn som, og kontoopplysningene produsentens web-API har om deg.",
      sections: [
        {
          heading: "Hva som vises",
          body: "Navn og e-post, betalingsmodus, saldo og agentstatusen til kontoen. Tallene hentes direkte fra produsentens web-API; ingenting her skrives inn lokalt.",
        },
        {
          heading: "Oppdater",
          body: "Oppdater henter profilen på nytt. Bruk den når du har endret noe på nettstedet, for eksempel etter et kjøp.",
        },
        {
          heading: "Åpne produsentens nettsted",
          body: "Dashboard-lenken åpner kontoen din på produsentens nettsted i nettleseren. Der endrer du navn, passord og betalingsopplysninger.",
        },
        {
          heading: "Logg ut",
          body: "Logg ut avslutter økten på denne maskinen og fjerner tokenene dine fra systemets nøkkelring. Samtaler og andre lokale data blir liggende i databasen.",
        },
      ],
    },
  },
  {
    route: "/knowledge",
    icon: "book-open",
    related: ["/chat"],
    en: {
      title: "Knowledge Base",
      intro:
        "Documents you want the AI to know about. They are kept on this computer and only sent along when you pin them.",
      sections: [
        {
          heading: "Upload documents",
          body: "Add text, Markdown, CSV, JSON and PDF files. The text is read out and stored in the local database with an estimate of its size in tokens.",
        },
        {
          heading: "Pin documents",
          body: "A pinned document is sent as context with every chat message until you unpin it. Pin only what the current work needs: each pinned document adds to every request.",
        },
        {
          heading: "Add URL",
          body: "Paste the address of a web page to fetch its text into the knowledge base. Only public pages can be read; pages behind a sign-in cannot.",
        },
        {
          heading: "Delete documents",
          body: "Delete removes the document and its text from the database. Conversations that used it keep their answers.",
        },
      ],
      tips: ["Answers come fastest with few pinned documents: pin the two or three that matter and unpin the rest."],
    },
    nb: {
      title: "Kunnskapsbase",
      intro:
        "Dokumenter du vil at AI-en skal kjenne til. De ligger på denne maskinen og sendes bare med når du fester dem.",
      sections: [
        {
          heading: "Last opp dokumenter",
          body: "Legg til tekst-, Markdown-, CSV-, JSON- og PDF-filer. Teksten leses ut og lagres i den lokale databasen med et anslag over størrelsen i tokens.",
        },
        {
          heading: "Fest dokumenter",
          body: "Et festet dokument sendes som kontekst med hver chatmelding til du løsner det. Fest bare det arbeidet trenger nå: hvert festet dokument gjør hver forespørsel større.",
        },
        {
          heading: "Legg til URL",
          body: "Lim inn adressen til en nettside for å hente teksten inn i kunnskapsbasen. Bare åpne sider kan leses; sider som krever innlogging, kan ikke.",
        },
        {
          heading: "Slett dokumenter",
          body: "Slett fjerner dokumentet og teksten fra databasen. Samtaler som brukte det, beholder svarene sine.",
        },
      ],
      tips: ["Svarene kommer raskest med få festede dokumenter: fest de to eller tre som betyr noe, og løsne resten."],
    },
  },
  {
    route: "/analytics",
    icon: "bar-chart-3",
    related: ["/dashboard", "/reports/total"],
    en: {
      title: "Token Analytics",
      intro: "How many tokens you use, how many ORVEK saves and what that means in money, over time.",
      sections: [
        {
          heading: "Top cards",
          body: "• Tokens saved: what compression took out of your requests.\n• Cost saved: the same in your display currency.\n• Average compression: how much smaller requests became on average.",
        },
        {
          heading: "Charts",
          body: "Savings per day, the split between models and the compression per conversation. All figures come from the messages stored in the local database, so they cover what was sent from this computer.",
        },
      ],
      tips: [
        "If the compression is low but answers are good, try a lower budget level (more saving); if answers lack detail, try a higher one.",
      ],
    },
    nb: {
      title: "Token Analytics",
      intro: "Hvor mange tokens du bruker, hvor mange ORVEK sparer og hva det betyr i penger, over tid.",
      sections: [
        {
          heading: "Toppkort",
          body: "• Tokens spart: det komprimeringen tok ut av forespørslene dine.\n• Kostnad spart: det samme i visningsvalutaen din.\n• Gjennomsnittlig komprimering: hvor mye mindre forespørslene ble i snitt.",
        },
        {
          heading: "Diagrammer",
          body: "Besparelse per dag, fordelingen mellom modeller og komprimeringen per samtale. Alle tall kommer fra meldingene i den lokale databasen, så de dekker det som er sendt fra denne maskinen.",
        },
      ],
      tips: [
        "Er komprimeringen lav mens svarene er gode, prøv et lavere budsjettnivå (mer sparing); mangler svarene detaljer, prøv et høyere.",
      ],
    },
  },
  {
    route: "/lab",
    icon: "flask-conical",
    related: ["/settings"],
    en: {
      title: "Varn Lab",
      intro:
        "Test the ORVEK gateway with your own account: how it scales with long conversations and how well it remembers.",
      sections: [
        {
          heading: "Scalability test",
          body: "Runs a long conversation against the gateway and measures the context size and the response time per turn. With ORVEK the context should level off instead of growing with every turn.",
        },
        {
          heading: "Recall accuracy test",
          body: "Plants facts early in a conversation and asks for them many turns later. It measures how often the facts come back (recall rate), how often what comes back is right (precision) and how long it takes.",
        },
        {
          heading: "Interpreting results",
          body: "Each run shows its log, its measurements, a chart and a verdict against the test's pass threshold. Runs are stored, so you can compare them and export a result.",
        },
      ],
    },
    nb: {
      title: "Varn Lab",
      intro:
        "Test ORVEK-gatewayen med din egen konto: hvordan den skalerer med lange samtaler og hvor godt den husker.",
      sections: [
        {
          heading: "Skaleringstest",
          body: "Kjører en lang samtale mot gatewayen og måler kontekststørrelsen og svartiden per runde. Med ORVEK skal konteksten flate ut i stedet for å vokse for hver runde.",
        },
        {
          heading: "Recall-nøyaktighetstest",
          body: "Planter fakta tidlig i en samtale og spør etter dem mange runder senere. Den måler hvor ofte faktaene kommer tilbake (recall-rate), hvor ofte det som kommer tilbake er riktig (presisjon) og hvor lang tid det tar.",
        },
        {
          heading: "Tolke resultatene",
          body: "Hver kjøring viser logg, målinger, et diagram og en vurdering mot testens terskel for bestått. Kjøringene lagres, så du kan sammenligne dem og eksportere et resultat.",
        },
      ],
    },
  },
  {
    route: "/settings",
    icon: "settings",
    related: ["/settings/providers", "/my-api-keys", "/profile"],
    en: {
      title: "Settings",
      intro: "How the app pays, looks and connects. Each tab is opened from the menu or the sidebar.",
      sections: [
        {
          heading: "Account",
          body: "The profile tab shows who you are signed in as. Name, password and payment details are changed on the maker's web site.",
        },
        {
          heading: "Payment mode",
          body: "• Varn Credits: messages are paid from your credit balance.\n• Own Key: you use your own provider keys and pay the provider; the gateway still compresses unless you choose direct routing.\nThe billing tab also holds automatic top-up.",
        },
        {
          heading: "Appearance",
          body: "Dark or light theme, English or Norwegian, and the display currency. Changes apply at once, without a restart.",
        },
        {
          heading: "Endpoints",
          body: "The app talks to two addresses: the ORVEK gateway's API host for chat, and the maker's web site for sign-in and your account. They come set; change them only when your administrator asks you to.",
        },
        {
          heading: "Lab paths",
          body: "The lab's tests that use data files on this computer read them from the folders you choose here. Leave them empty if you do not use those tests.",
        },
        {
          heading: "Alt+L hotkey",
          body: "Alt+L opens QuickChat from any program while Vuro Zerore is running. The key is fixed and shown here for information. Under Wayland it works only while an X11 window has focus.",
        },
      ],
    },
    nb: {
      title: "Innstillinger",
      intro: "Hvordan appen betaler, ser ut og kobler seg til. Hver fane åpnes fra menyen eller sidepanelet.",
      sections: [
        {
          heading: "Konto",
          body: "Profilfanen viser hvem du er logget inn som. Navn, passord og betalingsopplysninger endres på produsentens nettsted.",
        },
        {
          heading: "Betalingsmodus",
          body: "• Varn-kreditter: meldingene betales fra kredittsaldoen din.\n• Egen nøkkel: du bruker dine egne leverandørnøkler og betaler leverandøren; gatewayen komprimerer fortsatt med mindre du velger direkte ruting.\nFaktureringsfanen har også automatisk påfylling.",
        },
        {
          heading: "Utseende",
          body: "Mørkt eller lyst tema, engelsk eller norsk, og visningsvalutaen. Endringer gjelder med en gang, uten omstart.",
        },
        {
          heading: "Endepunkter",
          body: "Appen snakker med to adresser: API-verten til ORVEK-gatewayen for chat, og produsentens nettsted for innlogging og kontoen din. De er forhåndsinnstilt; endre dem bare når administratoren din ber om det.",
        },
        {
          heading: "Lab-stier",
          body: "Lab-testene som bruker datafiler på denne maskinen, leser dem fra mappene du velger her. La dem stå tomme hvis du ikke bruker de testene.",
        },
        {
          heading: "Alt+L-hurtigtast",
          body: "Alt+L åpner QuickChat fra ethvert program mens Vuro Zerore kjører. Tasten er fast og vises her til informasjon. Under Wayland virker den bare mens et X11-vindu har fokus.",
        },
      ],
    },
  },
  {
    route: "/settings/providers",
    icon: "plug",
    related: ["/settings", "/my-api-keys"],
    en: {
      title: "Providers",
      intro: "The AI providers the gateway can reach, and the state of your keys for each.",
      sections: [
        {
          heading: "What's shown",
          body: "One card per provider with its name, the number of models, and whether you have a key stored for it.",
        },
        {
          heading: "Click a provider",
          body: "A card opens the provider's detail page with its model catalog and prices, and, in Own Key mode, its keys.",
        },
        {
          heading: "For credit customers",
          body: "With Varn Credits you need no provider keys: the gateway uses its own, and your messages are paid from your balance.",
        },
      ],
    },
    nb: {
      title: "Leverandører",
      intro: "AI-leverandørene gatewayen kan nå, og tilstanden til nøklene dine for hver av dem.",
      sections: [
        {
          heading: "Hva som vises",
          body: "Ett kort per leverandør med navn, antall modeller og om du har lagret en nøkkel for den.",
        },
        {
          heading: "Klikk på en leverandør",
          body: "Et kort åpner leverandørens detaljside med modellkatalog og priser, og i modusen Egen nøkkel også nøklene.",
        },
        {
          heading: "For kredittkunder",
          body: "Med Varn-kreditter trenger du ingen leverandørnøkler: gatewayen bruker sine egne, og meldingene betales fra saldoen din.",
        },
      ],
    },
  },
  {
    route: "/settings/providers/:slug",
    icon: "plug-zap",
    related: ["/settings/providers", "/my-api-keys"],
    en: {
      title: "Provider detail page",
      intro: "Everything about one provider: its models, their prices and your keys for it.",
      sections: [
        {
          heading: "Model catalog",
          body: "Every model of the provider with its context size and the price per million input and output tokens. Models your account may not use are marked.",
        },
        {
          heading: "API keys (Own Key mode only)",
          body: "In Own Key mode this section shows the keys you have stored for the provider. The keys themselves stay in the system keyring; only their names and dates are shown.",
        },
        {
          heading: "Fetch balance",
          body: "For providers that report it, Fetch balance asks the provider for what is left on your key and shows when it was last checked.",
        },
      ],
    },
    nb: {
      title: "Leverandør-detaljside",
      intro: "Alt om én leverandør: modellene, prisene og nøklene dine for den.",
      sections: [
        {
          heading: "Modellkatalog",
          body: "Alle leverandørens modeller med kontekststørrelse og pris per million input- og output-tokens. Modeller kontoen din ikke kan bruke, er merket.",
        },
        {
          heading: "API-nøkler (bare Egen nøkkel)",
          body: "I modusen Egen nøkkel viser denne delen nøklene du har lagret for leverandøren. Selve nøklene blir liggende i systemets nøkkelring; bare navn og datoer vises.",
        },
        {
          heading: "Hent saldo",
          body: "For leverandører som oppgir den, spør Hent saldo leverandøren om hva som er igjen på nøkkelen din og viser når det sist ble sjekket.",
        },
      ],
    },
  },
  {
    route: "/my-api-keys",
    icon: "key",
    related: ["/settings/providers"],
    en: {
      title: "My API Keys",
      intro: "Your own provider keys, used when the payment mode is Own Key.",
      sections: [
        {
          heading: "List",
          body: "Each key with its provider, a short form of the key and when it was added. The full key is never shown again after it is saved.",
        },
        {
          heading: "Add a key",
          body: "Paste a key and the app recognises the provider from its form. The key is registered with your account and kept in the system keyring on this computer.",
        },
        {
          heading: "Revoke a key",
          body: "Revoke removes the key from your account and from the keyring. Requests to that provider stop until you add a new one.",
        },
      ],
      tips: [
        "Keep separate keys for production and test, so that a test that runs away cannot use up the key your work depends on.",
      ],
    },
    nb: {
      title: "Mine API-nøkler",
      intro: "Dine egne leverandørnøkler, brukt når betalingsmodusen er Egen nøkkel.",
      sections: [
        {
          heading: "Liste",
          body: "Hver nøkkel med leverandør, en kort form av nøkkelen og når den ble lagt til. Hele nøkkelen vises aldri igjen etter at den er lagret.",
        },
        {
          heading: "Legg til en nøkkel",
          body: "Lim inn en nøkkel, så kjenner appen igjen leverandøren på formen. Nøkkelen registreres på kontoen din og oppbevares i systemets nøkkelring på denne maskinen.",
        },
        {
          heading: "Trekk tilbake en nøkkel",
          body: "Trekk tilbake fjerner nøkkelen fra kontoen og fra nøkkelringen. Forespørsler til den leverandøren stopper til du legger til en ny.",
        },
      ],
      tips: [
        "Ha egne nøkler for produksjon og test, så en test som løper løpsk ikke bruker opp nøkkelen arbeidet ditt er avhengig av.",
      ],
    },
  },
  {
    route: "/green-ai",
    icon: "leaf",
    related: ["/analytics", "/reports/klima"],
    en: {
      title: "Green AI",
      intro: "What the tokens ORVEK saved mean for energy, water and CO₂.",
      sections: [
        {
          heading: "Calculation basis",
          body: "The saved tokens are turned into energy with a published figure per token for data-centre inference, and the energy into CO₂ and cooling water with average factors. The formulas are listed on the page; the figures are estimates, not measurements.",
        },
        {
          heading: "Comparison",
          body: "To make the amounts concrete, the page compares them with everyday things such as car trips, phone charges and showers.",
        },
      ],
    },
    nb: {
      title: "Green AI",
      intro: "Hva tokenene ORVEK sparte, betyr for energi, vann og CO₂.",
      sections: [
        {
          heading: "Beregningsgrunnlag",
          body: "De sparte tokenene regnes om til energi med et publisert tall per token for inferens i datasentre, og energien til CO₂ og kjølevann med gjennomsnittlige faktorer. Formlene står på siden; tallene er anslag, ikke målinger.",
        },
        {
          heading: "Sammenligning",
          body: "For å gjøre mengdene konkrete sammenligner siden dem med hverdagslige ting som bilturer, mobillading og dusjer.",
        },
      ],
    },
  },
  {
    route: "/reports",
    icon: "file-bar-chart",
    related: ["/analytics", "/dashboard"],
    en: {
      title: "Reports",
      intro: "Ready-made reports of your usage and savings, to read here or hand on as PDF.",
      sections: [
        {
          heading: "Available reports",
          body: "• Climate report: the environmental effect of the savings.\n• Total report: all usage and savings for a period.\n• Models report: how usage is spread over models.\n• ORVEK report: compression and recall.\n• Compliance report: data points for sustainability reporting.",
        },
        {
          heading: "Export",
          body: "Each report can be saved as a PDF file; the compliance report also as CSV and ESRS XBRL. You choose where the file goes.",
        },
      ],
    },
    nb: {
      title: "Rapporter",
      intro: "Ferdige rapporter om forbruk og besparelser, til å lese her eller sende videre som PDF.",
      sections: [
        {
          heading: "Tilgjengelige rapporter",
          body: "• Klimarapport: miljøeffekten av besparelsene.\n• Totalrapport: all bruk og alle besparelser for en periode.\n• Modellrapport: hvordan bruken fordeler seg på modeller.\n• ORVEK-rapport: komprimering og recall.\n• Compliance-rapport: datapunkter til bærekraftsrapportering.",
        },
        {
          heading: "Eksport",
          body: "Hver rapport kan lagres som PDF-fil; compliance-rapporten også som CSV og ESRS XBRL. Du velger hvor filen havner.",
        },
      ],
    },
  },
  {
    route: "/reports/klima",
    icon: "leaf",
    related: ["/green-ai", "/reports"],
    en: {
      title: "Climate report",
      intro: "The environmental side of your savings, set out for a report or a sustainability review.",
      sections: [
        {
          heading: "Contents",
          body: "Saved tokens, the energy, CO₂ and water they stand for, the development per month and the calculation basis, with the factors used.",
        },
      ],
    },
    nb: {
      title: "Klimarapport",
      intro: "Miljøsiden av besparelsene dine, satt opp for en rapport eller en bærekraftsgjennomgang.",
      sections: [
        {
          heading: "Innhold",
          body: "Sparte tokens, energien, CO₂-en og vannet de tilsvarer, utviklingen per måned og beregningsgrunnlaget med faktorene som er brukt.",
        },
      ],
    },
  },
  {
    route: "/reports/total",
    icon: "file-text",
    related: ["/analytics", "/reports"],
    en: {
      title: "Total report",
      intro: "Everything in one document: usage, costs and savings.",
      sections: [
        {
          heading: "What's included",
          body: "Conversations and messages, tokens sent and saved, the cost with and without ORVEK, and the split of the savings between you and the maker.",
        },
        {
          heading: "Period",
          body: "Choose the period before you export. The report counts the messages stored on this computer in that period.",
        },
      ],
    },
    nb: {
      title: "Totalrapport",
      intro: "Alt i ett dokument: forbruk, kostnader og besparelser.",
      sections: [
        {
          heading: "Hva som er med",
          body: "Samtaler og meldinger, tokens sendt og spart, kostnaden med og uten ORVEK, og fordelingen av besparelsen mellom deg og produsenten.",
        },
        {
          heading: "Periode",
          body: "Velg perioden før du eksporterer. Rapporten teller meldingene som er lagret på denne maskinen i den perioden.",
        },
      ],
    },
  },
  {
    route: "/reports/models",
    icon: "cpu",
    related: ["/analytics", "/reports"],
    en: {
      title: "Models report",
      intro: "How your usage is spread over the models you have used.",
      sections: [
        {
          heading: "Contents",
          body: "Per model: the number of messages, tokens, cost and savings, and its share of the total.",
        },
        {
          heading: "Use case",
          body: "Use it to see whether the expensive models do work a cheaper one could do, or to document which models your team relies on.",
        },
      ],
    },
    nb: {
      title: "Modellrapport",
      intro: "Hvordan forbruket ditt fordeler seg på modellene du har brukt.",
      sections: [
        {
          heading: "Innhold",
          body: "Per modell: antall meldinger, tokens, kostnad og besparelse, og andelen av totalen.",
        },
        {
          heading: "Bruksområde",
          body: "Bruk den til å se om de dyre modellene gjør arbeid en billigere kunne gjort, eller til å dokumentere hvilke modeller teamet ditt bruker.",
        },
      ],
    },
  },
  {
    route: "/reports/orvek",
    icon: "gauge",
    related: ["/analytics", "/lab"],
    en: {
      title: "ORVEK report",
      intro: "How the gateway worked on your traffic.",
      sections: [
        {
          heading: "Compression pattern",
          body: "How much the requests were compressed, by conversation length and budget level. Long conversations usually gain the most.",
        },
        {
          heading: "Recall stats",
          body: "How often earlier turns were recalled into an answer, and how many sources a recall used on average.",
        },
      ],
    },
    nb: {
      title: "ORVEK-rapport",
      intro: "Hvordan gatewayen arbeidet med trafikken din.",
      sections: [
        {
          heading: "Komprimeringsmønster",
          body: "Hvor mye forespørslene ble komprimert, etter samtalelengde og budsjettnivå. Lange samtaler tjener vanligvis mest.",
        },
        {
          heading: "Recall-statistikk",
          body: "Hvor ofte tidligere runder ble hentet inn i et svar, og hvor mange kilder en recall brukte i snitt.",
        },
      ],
    },
  },
  {
    route: "/reports/compliance",
    icon: "shield-check",
    related: ["/logs/audit", "/reports"],
    en: {
      title: "Compliance report",
      intro: "Figures for sustainability and AI-use reporting, in formats an auditor can take in.",
      sections: [
        {
          heading: "Data points",
          body: "Energy, CO₂ and water saved, the number of AI requests and the models used, for the chosen period. Exported as CSV or as ESRS XBRL.",
        },
        {
          heading: "Use case",
          body: "Hand it to whoever writes your company's sustainability report, together with the audit log if they ask how the figures came about.",
        },
      ],
    },
    nb: {
      title: "Compliance-rapport",
      intro: "Tall til rapportering om bærekraft og AI-bruk, i formater en revisor kan ta inn.",
      sections: [
        {
          heading: "Datapunkter",
          body: "Spart energi, CO₂ og vann, antall AI-forespørsler og modellene som er brukt, for den valgte perioden. Eksporteres som CSV eller ESRS XBRL.",
        },
        {
          heading: "Bruksområde",
          body: "Gi den til den som skriver bærekraftsrapporten til bedriften, sammen med audit-loggen hvis de spør hvordan tallene ble til.",
        },
      ],
    },
  },
  {
    route: "/logs",
    icon: "list-tree",
    related: ["/logs/requests", "/logs/audit", "/logs/recall"],
    en: {
      title: "Logs",
      intro: "What the app has done, recorded on this computer.",
      sections: [
        {
          heading: "Pick a log",
          body: "• Request log: every request to a model.\n• Audit log: sign-ins, settings changes and other account events.\n• Recall log: what the gateway recalled into answers.\nEach log can be exported as CSV.",
        },
      ],
    },
    nb: {
      title: "Logger",
      intro: "Hva appen har gjort, registrert på denne maskinen.",
      sections: [
        {
          heading: "Velg en logg",
          body: "• Forespørselslogg: hver forespørsel til en modell.\n• Audit-logg: innlogginger, endrede innstillinger og andre kontohendelser.\n• Recall-logg: hva gatewayen hentet inn i svarene.\nHver logg kan eksporteres som CSV.",
        },
      ],
    },
  },
  {
    route: "/logs/requests",
    icon: "list",
    related: ["/logs", "/analytics"],
    en: {
      title: "Request log",
      intro: "One row per request sent to a model.",
      sections: [
        {
          heading: "Columns",
          body: "Time, model, tokens before and after compression, the cost with and without ORVEK, and the outcome.",
        },
        {
          heading: "Filtering",
          body: "Filter by model, period or outcome; the export takes the rows the filter shows.",
        },
      ],
    },
    nb: {
      title: "Forespørselslogg",
      intro: "Én rad per forespørsel sendt til en modell.",
      sections: [
        {
          heading: "Kolonner",
          body: "Tidspunkt, modell, tokens før og etter komprimering, kostnaden med og uten ORVEK, og utfallet.",
        },
        {
          heading: "Filtrering",
          body: "Filtrer på modell, periode eller utfall; eksporten tar med radene filteret viser.",
        },
      ],
    },
  },
  {
    route: "/logs/audit",
    icon: "shield",
    related: ["/logs", "/profile"],
    en: {
      title: "Audit log",
      intro: "Account events of this computer: sign-ins and sign-outs, changes of settings and keys, purchases.",
      sections: [
        {
          heading: "Use case",
          body: "Check who did what and when, for example when a key was added or the payment mode changed. No key or token value is ever written to the log.",
        },
      ],
    },
    nb: {
      title: "Audit-logg",
      intro: "Kontohendelser på denne maskinen: inn- og utlogginger, endrede innstillinger og nøkler, kjøp.",
      sections: [
        {
          heading: "Bruksområde",
          body: "Sjekk hvem som gjorde hva og når, for eksempel når en nøkkel ble lagt til eller betalingsmodusen endret. Ingen nøkkel- eller tokenverdi skrives noen gang til loggen.",
        },
      ],
    },
  },
  {
    route: "/logs/recall",
    icon: "brain",
    related: ["/logs", "/lab"],
    en: {
      title: "Recall log",
      intro: "Every time the gateway brought earlier turns back into an answer.",
      sections: [
        {
          heading: "Contents",
          body: "The conversation, the answer, the recalled sources with their scores and the keywords they matched on.",
        },
      ],
    },
    nb: {
      title: "Recall-logg",
      intro: "Hver gang gatewayen hentet tidligere runder tilbake inn i et svar.",
      sections: [
        {
          heading: "Innhold",
          body: "Samtalen, svaret, kildene som ble hentet fram med poengene sine, og nøkkelordene de traff på.",
        },
      ],
    },
  },
  {
    route: "/help",
    icon: "help-circle",
    related: ["/help/demo"],
    en: {
      title: "Help",
      intro: "The manual of Vuro Zerore: articles by topic, answers to common questions and the keyboard shortcuts.",
      sections: [
        {
          heading: "Search",
          body: "Type in the search field to look through the titles and texts of all articles and answers. The results update shortly after you stop typing.",
        },
        {
          heading: "Categories",
          body: "The chips under the search field show one topic at a time; All shows every article.",
        },
        {
          heading: "Demo messages",
          body: "Ready-made prompts that show what ORVEK does with short, long and tricky requests. Pick one and it opens in the chat, ready to send.",
        },
        {
          heading: "Shortcuts",
          body: "The box at the bottom lists the keyboard shortcuts of the app.",
        },
      ],
      shortcuts: [{ keys: "F1", description: "Open page-specific help" }],
    },
    nb: {
      title: "Hjelp",
      intro: "Håndboken til Vuro Zerore: artikler etter emne, svar på vanlige spørsmål og hurtigtastene.",
      sections: [
        {
          heading: "Søk",
          body: "Skriv i søkefeltet for å lete i titler og tekster i alle artikler og svar. Resultatene oppdateres kort tid etter at du slutter å skrive.",
        },
        {
          heading: "Kategorier",
          body: "Knappene under søkefeltet viser ett emne om gangen; Alle viser alle artiklene.",
        },
        {
          heading: "Demo-meldinger",
          body: "Ferdige meldinger som viser hva ORVEK gjør med korte, lange og vanskelige forespørsler. Velg én, så åpnes den i chatten, klar til å sendes.",
        },
        {
          heading: "Hurtigtaster",
          body: "Boksen nederst viser hurtigtastene i appen.",
        },
      ],
      shortcuts: [{ keys: "F1", description: "Åpne hjelp for denne siden" }],
    },
  },
  {
    route: "/help/demo",
    icon: "message-square",
    related: ["/chat", "/help"],
    en: {
      title: "Demo messages",
      intro: "Twenty prompts to try ORVEK with, from one-liners to long documents.",
      sections: [
        {
          heading: "Use",
          body: "Copy puts the prompt on the clipboard and opens the chat with it in the input field. Nothing is sent until you press Enter, so you can change it first.",
        },
        {
          heading: "Demo types",
          body: "• Short: quick questions.\n• Business: everyday office work.\n• Long: documents with data, where compression shows most.\n• Reasoning: step-by-step thinking.\n• Recall: follow-up work that builds on earlier turns.\n• Norwegian: language tasks in Norwegian.",
        },
      ],
    },
    nb: {
      title: "Demo-meldinger",
      intro: "Tjue meldinger å prøve ORVEK med, fra enlinjere til lange dokumenter.",
      sections: [
        {
          heading: "Bruk",
          body: "Kopier legger meldingen på utklippstavlen og åpner chatten med den i innskrivingsfeltet. Ingenting sendes før du trykker Enter, så du kan endre den først.",
        },
        {
          heading: "Demotyper",
          body: "• Korte: raske spørsmål.\n• Jobb: vanlig kontorarbeid.\n• Lange: dokumenter med data, der komprimeringen synes best.\n• Resonnering: tenkning steg for steg.\n• Gjenkalling: oppfølgingsarbeid som bygger på tidligere runder.\n• Norsk: språkoppgaver på norsk.",
        },
      ],
    },
  },
];
