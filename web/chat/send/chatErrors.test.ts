// The texts shown for failed chat requests and the wait after a rate limit, as tables.
import { describe, expect, it } from "vitest";
import { lookup } from "@/shell/i18n/dictionary";
import { classifyChatError, parseRetryAfter } from "./chatErrors";

const t = (key: string) => lookup("en", key);

describe("classifyChatError", () => {
  const cases: [string, string, boolean, string][] = [
    [
      "routing, gateway mode",
      '{"type":"auth_error","message":"No provider API key"}',
      true,
      t("chat.routingTransientError"),
    ],
    ["routing, switch to credits", "AUTH_ERROR: please Switch to Credits", true, t("chat.routingTransientError")],
    [
      "the same text in direct mode names the key",
      '{"type":"auth_error","message":"No provider API key"}',
      false,
      t("chat.noApiKey"),
    ],
    ["customer type", '{"code":"FORBIDDEN_FOR_CUSTOMER_TYPE"}', true, t("chat.modelNotAllowed")],
    ["credit customers", "Model not allowed for credit customers", false, t("chat.modelNotAllowed")],
    ["api customers", "not allowed for API customers", false, t("chat.modelNotAllowed")],
    ["unknown model", '{"type":"not_found_error","message":"model: claude-9"}', true, t("chat.modelNotFound")],
    ["unknown model, quoted", '{"type":"not_found_error","param":"model"}', true, t("chat.modelNotFound")],
    [
      "not found without a model",
      '{"type":"not_found_error"}',
      true,
      t("chat.apiError") + ': {"type":"not_found_error"}',
    ],
    ["authorization", "Missing Authorization header", true, t("chat.noApiKey")],
    ["anything else keeps its text", "Bad Gateway <b>", true, t("chat.apiError") + ": Bad Gateway <b>"],
  ];
  it.each(cases)("%s", (_name, text, isProxyMode, expected) => {
    expect(classifyChatError(text, { isProxyMode, t: t as never })).toBe(expected);
  });
});

describe("parseRetryAfter", () => {
  const payload = (v: unknown) => JSON.stringify(v);
  const cases: [string, Parameters<typeof parseRetryAfter>[0], number][] = [
    ["nothing", undefined, 60],
    ["empty text", "", 60],
    ["a header of 90", { "retry-after": "90" }, 90],
    ["the capitalised name", { "Retry-After": "15" }, 15],
    ["upper case", { "RETRY-AFTER": "7" }, 7],
    ["a leading integer", { "retry-after": "12 seconds" }, 12],
    ["7200 is capped", { "retry-after": "7200" }, 3600],
    ["0", { "retry-after": "0" }, 60],
    ["no digits", { "retry-after": "soon" }, 60],
    ["no such header", { "content-type": "application/json" }, 60],
    ["payload with headers", payload({ headers: { "retry-after": "45" } }), 45],
    ["payload body retry_after 2.2", payload({ status: 429, body: payload({ retry_after: 2.2 }) }), 3],
    ["payload body retryAfter", payload({ status: 429, body: payload({ retryAfter: 9000 }) }), 3600],
    [
      "headers first, then the body",
      payload({ headers: { "retry-after": "x" }, body: payload({ retry_after: 5 }) }),
      5,
    ],
    ["a body that is no JSON", payload({ status: 429, body: "slow down" }), 60],
    ["a negative wait", payload({ body: payload({ retry_after: -3 }) }), 60],
    ["a payload that is no JSON", "rate limited", 60],
  ];
  it.each(cases)("%s", (_name, source, expected) => {
    expect(parseRetryAfter(source)).toBe(expected);
  });
});
