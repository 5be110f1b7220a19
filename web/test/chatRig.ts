// A signed-in main window for the chat's tests: a real database, scripted web answers, the
// scripted stream command, one usable model, gateway mode with a gateway key, and fresh module
// instances of the chat's stores and send road.
import { vi } from "vitest";
import type { ApiRequest } from "@/lib/bridge";
import { createTestBridge, createTestProgram, installBridge, type StreamAnswer, type TestBridge } from "./bridge";
import { tempDataDir, wireWindow } from "./helpers";
import { createWeb, storeSignIn, type Web } from "./services";

export const GATEWAY = "https://api.orvek.example";
export const GATEWAY_KEY = "vk-secret-0123456789";

export interface ChatRig {
  data: ReturnType<typeof tempDataDir>;
  web: Web;
  bridge: TestBridge;
  /** every streamed request, in order */
  streams: ApiRequest[];
  /** answers the next streamed requests */
  answer(script: (req: ApiRequest) => StreamAnswer | Promise<StreamAnswer>): void;
  road: typeof import("@/chat/send/sendRoad");
  chat: typeof import("@/store/chatStore");
  settings: typeof import("@/store/settingsStore");
  knowledge: typeof import("@/store/knowledgeStore");
  persistence: typeof import("@/lib/persistence");
  close(): Promise<void>;
}

/** One data line of an OpenAI-style streamed answer. */
export const chunk = (content: string) => JSON.stringify({ choices: [{ index: 0, delta: { content } }] });

export async function openChatRig(): Promise<ChatRig> {
  localStorage.clear();
  const data = tempDataDir();
  const web = createWeb();
  const streams: ApiRequest[] = [];
  let script: (req: ApiRequest) => StreamAnswer | Promise<StreamAnswer> = () => ({ steps: [chunk("ok")] });
  const program = createTestProgram(data.dir);
  const bridge = createTestBridge({
    dataDir: data.dir,
    program,
    http: (r) => web.handle(r),
    stream: (req) => {
      streams.push(req);
      return script(req);
    },
  });
  installBridge(bridge);
  storeSignIn(program, "sub-1", "at-1");
  vi.resetModules();
  await wireWindow();
  const road = await import("@/chat/send/sendRoad");
  const chat = await import("@/store/chatStore");
  const settings = await import("@/store/settingsStore");
  const knowledge = await import("@/store/knowledgeStore");
  const persistence = await import("@/lib/persistence");
  const models = await import("@/store/modelStore");
  await persistence.saveSetting("USER_ID", "sub-1");
  models.useModelStore.setState({
    models: [
      {
        id: "gpt-4o-mini",
        name: "GPT-4o mini",
        provider: "OpenAI",
        providerKey: "openai",
        inputPricePer1k: 0,
        outputPricePer1k: 0,
        available: true,
      },
    ],
  });
  settings.useSettingsStore.setState({
    apiMode: "varn-credits",
    varnApiKey: GATEWAY_KEY,
    varnEndpoint: GATEWAY,
    creditBalance: 10,
  });
  return {
    data,
    web,
    bridge,
    streams,
    answer(s) {
      script = s;
    },
    road,
    chat,
    settings,
    knowledge,
    persistence,
    async close() {
      vi.useRealTimers();
      await bridge.close();
      installBridge(undefined);
      data.remove();
    },
  };
}
