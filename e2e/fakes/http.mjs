// Small pieces shared by the fakes: answers, bodies, random tokens and the program's host names.
import { randomBytes, createHash } from "node:crypto";
import { readFileSync } from "node:fs";
import { join, resolve } from "node:path";

export const ROOT = resolve(new URL("../..", import.meta.url).pathname);
export const BUILD = JSON.parse(readFileSync(join(ROOT, "native", "config", "build.json"), "utf8"));

export const HOSTS = {
  web: BUILD.makerWebHost,
  www: BUILD.makerWwwHost,
  gateway: BUILD.gatewayApiHost,
  openai: BUILD.openaiApiHost,
  anthropic: BUILD.anthropicApiHost,
  mistral: BUILD.mistralApiHost,
  google: BUILD.googleApiHost,
};

/** An answer: status, headers (any case), body (text, or a value sent as JSON). */
export function answer(status, body = "", headers = {}) {
  const out = { status, headers: { ...headers }, body };
  if (body !== null && typeof body === "object") {
    out.body = JSON.stringify(body);
    if (!Object.keys(out.headers).some((h) => h.toLowerCase() === "content-type"))
      out.headers["Content-Type"] = "application/json; charset=utf-8";
  }
  return out;
}

export const json = (status, value, headers) => answer(status, value, headers);

/** Random base64url text of the given length. */
export function randomToken(length, prefix = "") {
  let s = prefix;
  while (s.length < length) s += randomBytes(48).toString("base64url");
  return s.slice(0, Math.max(length, prefix.length));
}

export const sha256base64url = (text) => createHash("sha256").update(text, "ascii").digest("base64url");

export const base64url = (value) =>
  Buffer.from(typeof value === "string" ? value : JSON.stringify(value)).toString("base64url");

/** The JSON value of a body, or undefined when it is not JSON. */
export function parseJson(text) {
  try {
    return JSON.parse(text);
  } catch {
    return undefined;
  }
}

export const isObject = (v) => v !== null && typeof v === "object" && !Array.isArray(v);
